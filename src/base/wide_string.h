// Owning UTF-16 text and owning byte arrays.
#pragma once

#include "base/types.h"

// Length of a zero-terminated UTF-16 text.
uint32_t WideLength(const WideChar* text);
// Whether two zero-terminated texts hold the same units.
bool WideEqual(const WideChar* a, const WideChar* b);

// An owning UTF-16 string. A null `text` is the unset state; an array holding
// only the terminator is the empty state. Both count as empty.
class WideString {
public:
    WideChar* text;

    constexpr WideString() : text(nullptr) {}
    explicit WideString(const WideChar* source);
    WideString(const WideString& other);
    ~WideString();

    WideString& operator=(const WideString& other);

    void Release();
    // Trades texts with `other`: no copy, nothing allocated.
    void Swap(WideString& other) {
        WideChar* mine = text;
        text = other.text;
        other.text = mine;
    }
    // Becomes a copy of `source`; assigning the string's own array is a no-op.
    void Assign(const WideChar* source);
    void Assign(const WideChar* source, uint32_t length);

    void Append(WideChar unit);
    void Append(const WideString& other);
    void Append(const WideChar* other);

    // Pointer to unit i; an unset string yields a shared 0 unit, to which a
    // caller may write nothing but a terminator (0).
    WideChar* UnitAt(uint32_t index);
    // Replaces the text by n zero units, keeping min(old length, n - 1) of them.
    void Resize(uint32_t units);
    // Appends u unless the text already ends in it (an unset string becomes "u").
    void EnsureTrailing(WideChar unit);

    uint32_t Length() const { return text ? WideLength(text) : 0; }
    bool IsEmpty() const { return !text || text[0] == 0; }
    bool IsSet() const { return text != nullptr; }
    // Never null: an unset string reads as "".
    const WideChar* Text() const;

private:
    void Take(WideChar* fresh);
};

// An owning byte array with its length.
class ByteBuffer {
public:
    uint32_t length;
    uint8_t* data;

    ByteBuffer() : length(0), data(nullptr) {}
    ~ByteBuffer() { Release(); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    void Release();
    void AppendByte(uint8_t value);
    // Appends n bytes at once; header fields may be many kilobytes long and
    // growing one byte at a time would be quadratic on hostile input.
    void AppendBytes(const uint8_t* bytes, uint32_t count);
    // Makes the buffer exactly n bytes long (contents unspecified);
    // false when memory is short.
    bool Allocate(uint32_t count);
};
