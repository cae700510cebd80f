// What the C runtime and the C++ library would otherwise bring into the
// stub: start-up code, exception support, and a DLL of their own to import.
// Leaving them out keeps a program that must stay within its budget small;
// the heap and the few memory routines come from kernel32 and from here.
#include <stdlib.h>
#include <windows.h>

#include "base/platform.h"

extern "C" {

// The local heap's calls: one of them (LocalFree) is imported anyway.
void* malloc(size_t size) { return LocalAlloc(LMEM_FIXED, size); }
void* calloc(size_t count, size_t size) {
    // Both are small in every call the program makes: no overflow to catch.
    return LocalAlloc(LPTR, count * size);
}
void* realloc(void* block, size_t size) {
    if (!block) return malloc(size);
    return LocalReAlloc(block, size, LMEM_MOVEABLE);
}
void free(void* block) {
    if (block) LocalFree(block);
}

// The compiler turns copies and fills into calls to these; written so that
// it cannot turn them into calls to themselves.
void* memcpy(void* to, const void* from, size_t count) {
    void* result = to;
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return result;
}
void* memmove(void* to, const void* from, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(to);
    const unsigned char* s = static_cast<const unsigned char*>(from);
    if (d <= s || d >= s + count) return memcpy(to, from, count);
    // Overlapping with the source first: copy from the end.
    d += count - 1;
    s += count - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return to;
}
void* memset(void* to, int value, size_t count) {
    void* result = to;
    __asm__ volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return result;
}
int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; count; --count, ++x, ++y) {
        if (*x != *y) return *x - *y;
    }
    return 0;
}
size_t strlen(const char* text) {
    const char* end = text;
    while (*end) ++end;
    return static_cast<size_t>(end - text);
}

}  // extern "C"

void* operator new(size_t size) {
    void* block = malloc(size ? size : 1);
    if (!block) PlatformOutOfMemory();
    return block;
}

void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }

extern "C" void __cxa_pure_virtual() { PlatformExit(3); }

#ifdef KIVO_OWN_ENTRY

// The linker puts the static constructors between these two markers.
extern "C" void (*__CTOR_LIST__[])();

namespace {

void RunStaticConstructors() {
    size_t count = 1;
    while (__CTOR_LIST__[count]) ++count;
    // Last registered first, as the runtime's own start-up does.
    while (--count > 0) __CTOR_LIST__[count]();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);

// The process starts here when the runtime's start-up code is left out; the
// DLL form of the runtime initialises itself when it is loaded.
extern "C" void StubEntry() {
    RunStaticConstructors();
    // wWinMain reads the command line itself (GetCommandLineW).
    ExitProcess(static_cast<UINT>(wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWDEFAULT)));
}

#endif
