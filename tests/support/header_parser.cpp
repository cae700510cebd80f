/*
 * Reads level-2 LHA archives apart from the engine, turning each malformed byte into a gtest
 * failure rather than an exception, so a test keeps running and still gets what was read so far.
 * ParseArchive walks the entries. ParseLevel2Header fills a ParsedEntry from the 24 fixed bytes
 * and then from the extension chain: a 0x42 extension replaces the 32-bit sizes, and a 0x00
 * extension starts the header CRC check. ParseArchive then takes compressedSize data bytes and
 * moves on.
 */
#include "header_parser.h"

#include <gtest/gtest.h>

namespace kivo_test {
namespace {

// Little-endian read that shifts bytes in from the last one down, so {0x34, 0x12} gives 0x1234.
uint64_t Le(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

// Decodes UTF-16LE two bytes at a time, so an odd last byte is dropped. A 0xFFFF unit becomes the
// separator '/', just as a 0xFF byte does in narrow directory names.
std::string Utf16ToUtf8(const Bytes& data) {
    std::string out;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        uint32_t unit = data[i] | (data[i + 1] << 8);
        if (unit == 0xFFFF) unit = '/';
        // A high surrogate takes the next unit as its low half when four bytes remain. D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as four UTF-8 bytes.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < data.size()) {
            uint32_t low = data[i + 2] | (data[i + 3] << 8);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | (unit >> 6));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (unit >> 18));
            out += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

}  // namespace

const Extension* ParsedEntry::Find(uint8_t type) const {
    for (const Extension& e : extensions) {
        if (e.type == type) return &e;
    }
    return nullptr;
}

// Gives the directory followed by the name; either part is empty when neither of its extensions is
// present.
std::string ParsedEntry::Utf8Path() const {
    std::string directory, name;
    if (const Extension* e = Find(0x45)) {
        directory = Utf16ToUtf8(e->data);
    } else if (const Extension* e = Find(0x02)) {
        for (uint8_t b : e->data) directory += b == 0xFF ? '/' : static_cast<char>(b);
    }
    if (const Extension* e = Find(0x44)) {
        name = Utf16ToUtf8(e->data);
    } else if (const Extension* e = Find(0x01)) {
        name.assign(e->data.begin(), e->data.end());
    }
    return directory + name;
}

// 26 is the 24 fixed bytes plus the first two-byte extension size. The base fields are filled
// before the size check, so a rejected header still shows them.
size_t ParseLevel2Header(const uint8_t* h, size_t available, ParsedEntry& e) {
    if (available < 26) {
        ADD_FAILURE() << "header cut short";
        return 0;
    }
    size_t size = Le(h, 2);
    e.method.assign(h + 2, h + 7);
    e.compressedSize = Le(h + 7, 4);
    e.originalSize = Le(h + 11, 4);
    e.time = static_cast<uint32_t>(Le(h + 15, 4));
    e.attribute = h[19];
    e.level = h[20];
    e.crc = static_cast<uint16_t>(Le(h + 21, 2));
    e.osId = h[23];
    if (size > available || size < 26) {
        ADD_FAILURE() << "header size " << size;
        return 0;
    }
    // Each extension: the size of the next one, then its type and data.
    size_t x = 24;
    // Stays 0 without a 0x00 extension. Extensions start at 24, so a real CRC offset is at least
    // 27.
    size_t crcAt = 0;
    while (true) {
        if (x + 2 > size) {
            ADD_FAILURE() << "the chain runs past the header";
            return 0;
        }
        size_t next = Le(h + x, 2);
        if (next == 0) break;
        // The span counts the size field, the type byte and the data, so 3 means no data and a
        // name "n" takes 4. The size field that follows is checked at the top of the next pass.
        if (next < 3 || x + next > size) {
            ADD_FAILURE() << "extension past the header";
            return 0;
        }
        Extension ext;
        ext.type = h[x + 2];
        ext.data.assign(h + x + 3, h + x + next);
        if (ext.type == 0x00) crcAt = x + 3;
        if (ext.type == 0x42 && ext.data.size() == 16) {
            e.compressedSize = Le(ext.data.data(), 8);
            e.originalSize = Le(ext.data.data() + 8, 8);
        }
        e.extensions.push_back(ext);
        x += next;
    }
    // The CRC covers the whole header with its own two bytes zeroed. Without a 0x00 extension,
    // headerCrcOk stays false.
    if (crcAt) {
        Bytes header(h, h + size);
        uint16_t stored = static_cast<uint16_t>(Le(&header[crcAt], 2));
        header[crcAt] = header[crcAt + 1] = 0;
        e.headerCrcOk = Crc16Arc(header) == stored;
    }
    return size;
}

std::vector<ParsedEntry> ParseArchive(const Bytes& a) {
    std::vector<ParsedEntry> entries;
    size_t at = 0;
    while (true) {
        if (at >= a.size()) {
            ADD_FAILURE() << "no end-of-archive byte";
            break;
        }
        // A zero where a header would start ends the archive, and it must be the last byte.
        if (a[at] == 0) {
            EXPECT_EQ(at + 1, a.size()) << "bytes after the end-of-archive byte";
            break;
        }
        SCOPED_TRACE("the header at " + std::to_string(at));
        ParsedEntry e;
        size_t size = ParseLevel2Header(a.data() + at, a.size() - at, e);
        if (size == 0) break;
        at += size;
        // compressedSize may be 64-bit from a 0x42 extension. Each failure stops the walk and
        // keeps the entries read so far.
        if (at + e.compressedSize > a.size()) {
            ADD_FAILURE() << "data past the end";
            break;
        }
        e.data.assign(a.begin() + at, a.begin() + at + e.compressedSize);
        at += e.compressedSize;
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace kivo_test
