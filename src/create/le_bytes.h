// Little-endian numbers in byte vectors, as the Windows image formats store
// them. Readers take positions the caller has checked against the size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline uint16_t Le16At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

inline uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

inline void SetLe16(std::vector<uint8_t>& b, size_t at, uint32_t value) {
    b[at] = static_cast<uint8_t>(value);
    b[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void AppendLe16(std::vector<uint8_t>& b, uint32_t value) {
    b.push_back(static_cast<uint8_t>(value));
    b.push_back(static_cast<uint8_t>(value >> 8));
}

inline void AppendLe32(std::vector<uint8_t>& b, uint32_t value) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// UTF-16 text, each unit little-endian, without a terminator.
inline void AppendUtf16(std::vector<uint8_t>& b, const std::u16string& text) {
    for (char16_t unit : text) AppendLe16(b, unit);
}

// Zeros up to the next multiple of `alignment` (a power of two).
inline void PadTo(std::vector<uint8_t>& b, size_t alignment) {
    while (b.size() % alignment != 0) b.push_back(0);
}

inline uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
