/*
 * Keeps the heap arrays behind WideString and ByteBuffer, which come from calloc, malloc or
 * realloc and go back through free in Take or Release. Every new UTF-16 array is zero-filled and
 * one unit longer than its text, so each result is terminated without a separate store. A string
 * either owns its array or holds null (unset). Methods that replace the text build the new array
 * first and free the old one last, so a source pointing into the string's own text is read before
 * it goes. For strings and AppendBytes, allocation failure goes to PlatformOutOfMemory; Allocate
 * returns false instead.
 */
#include "base/wide_string.h"

#include <stdlib.h>
#include <string.h>

#include "base/platform.h"

namespace {

WideChar* NewUnits(uint32_t count) {
    WideChar* units = static_cast<WideChar*>(calloc(count, sizeof(WideChar)));
    if (!units) PlatformOutOfMemory();
    return units;
}

WideChar* CopyOf(const WideChar* source, uint32_t length) {
    WideChar* copy = NewUnits(length + 1);
    memcpy(copy, source, length * sizeof(WideChar));
    return copy;
}

}  // namespace

uint32_t WideLength(const WideChar* text) {
    uint32_t length = 0;
    while (text[length]) ++length;
    return length;
}


WideString::WideString(const WideChar* source) : text(nullptr) {
    if (source) text = CopyOf(source, WideLength(source));
}

WideString::WideString(const WideString& other) : text(nullptr) {
    if (other.text) text = CopyOf(other.text, other.Length());
}

WideString::~WideString() { Release(); }

WideString& WideString::operator=(const WideString& other) {
    if (this == &other) return *this;
    Release();
    if (other.text) text = CopyOf(other.text, other.Length());
    return *this;
}

void WideString::Take(WideChar* fresh) {
    free(text);
    text = fresh;
}

void WideString::Release() { Take(nullptr); }

void WideString::Assign(const WideChar* source) {
    if (source == text) return;
    Assign(source, WideLength(source));
}

void WideString::Assign(const WideChar* source, uint32_t length) {
    // source may lie inside the string's own text: CopyOf reads it before Take frees the old
    // array, and when it already is the whole text the call does nothing.
    if (source == text && text && text[length] == 0) return;
    Take(CopyOf(source, length));
}

bool WideEqual(const WideChar* a, const WideChar* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// A zero unit appends nothing but still replaces the array, turning an unset string into an empty
// one.
void WideString::Append(WideChar unit) {
    const WideChar pair[2] = {unit, 0};
    Append(pair);
}

void WideString::Append(const WideString& other) { Append(other.text); }

void WideString::Append(const WideChar* other) {
    uint32_t own = Length();
    uint32_t extra = other ? WideLength(other) : 0;
    WideChar* joined = NewUnits(own + extra + 1);
    if (own) memcpy(joined, text, own * sizeof(WideChar));
    if (extra) memcpy(joined + own, other, extra * sizeof(WideChar));
    Take(joined);
}

WideChar* WideString::UnitAt(uint32_t index) {
    // Every unset string shares this unit, so it is never written here: two
    // threads reading unset strings must not race on it.
    static WideChar unsetUnit = 0;
    return text ? text + index : &unsetUnit;
}

// Example: "abcd" resized to 3 keeps "ab" and a terminator. A size of 0 still allocates one unit,
// leaving an empty set string.
void WideString::Resize(uint32_t units) {
    WideChar* fresh = NewUnits(units ? units : 1);
    if (text && units) {
        uint32_t keep = Length();
        if (keep > units - 1) keep = units - 1;
        memcpy(fresh, text, keep * sizeof(WideChar));
    }
    Take(fresh);
}

void WideString::EnsureTrailing(WideChar unit) {
    uint32_t length = Length();
    if (length == 0 || text[length - 1] != unit) Append(unit);
}

const WideChar* WideString::Text() const {
    static const WideChar empty = 0;
    return text ? text : &empty;
}

void ByteBuffer::Release() {
    free(data);
    data = nullptr;
    length = 0;
}

void ByteBuffer::AppendByte(uint8_t value) { AppendBytes(&value, 1); }

// An empty append returns before realloc, so a buffer that never received bytes keeps a null data
// pointer.
void ByteBuffer::AppendBytes(const uint8_t* bytes, uint32_t count) {
    if (count == 0) return;
    uint8_t* grown = static_cast<uint8_t*>(realloc(data, length + count));
    if (!grown) PlatformOutOfMemory();
    memcpy(grown + length, bytes, count);
    data = grown;
    length += count;
}

// The old contents are released first, so on false the buffer is empty.
bool ByteBuffer::Allocate(uint32_t count) {
    Release();
    if (count == 0) return true;
    data = static_cast<uint8_t*>(malloc(count));
    if (!data) return false;
    length = count;
    return true;
}
