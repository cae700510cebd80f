// What the C runtime's start-up and the C++ library would otherwise bring
// into the stub. Leaving them out keeps exception support and the runtime's
// initialisation code out of a program that must fit in SETTINGS_OFFSET.
#include <stdlib.h>
#include <windows.h>

#include "base/platform.h"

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
