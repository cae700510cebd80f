// A small reader of Windows images for the tests, written apart from the
// tool's: the header checksum the way the format describes it (word by
// word, carries folded in at every step), the resource tree, the version
// resource's strings and fixed numbers, and icon groups.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivo_test {

using PeBytes = std::vector<uint8_t>;

inline uint32_t PeLe16(const PeBytes& b, size_t at) { return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0; }
inline uint32_t PeLe32(const PeBytes& b, size_t at) {
    return at + 4 <= b.size() ? PeLe16(b, at) | PeLe16(b, at + 2) << 16 : 0;
}

struct PeSectionView {
    std::string name;
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
};

struct PeView {
    bool ok = false;
    size_t optional = 0;  // offset of the optional header
    bool wide = false;
    std::vector<PeSectionView> sections;

    explicit PeView(const PeBytes& b) {
        if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return;
        size_t pe = PeLe32(b, 0x3C);
        if (pe + 24 > b.size() || b[pe] != 'P' || b[pe + 1] != 'E') return;
        size_t count = PeLe16(b, pe + 6);
        optional = pe + 24;
        uint32_t magic = PeLe16(b, optional);
        if (magic != 0x10B && magic != 0x20B) return;
        wide = magic == 0x20B;
        size_t table = optional + PeLe16(b, pe + 20);
        for (size_t i = 0; i < count; ++i) {
            size_t at = table + 40 * i;
            if (at + 40 > b.size()) return;
            PeSectionView s;
            s.name.assign(reinterpret_cast<const char*>(&b[at]), 8);
            s.name = s.name.c_str();
            s.virtualSize = PeLe32(b, at + 8);
            s.virtualAddress = PeLe32(b, at + 12);
            s.rawSize = PeLe32(b, at + 16);
            s.rawOffset = PeLe32(b, at + 20);
            sections.push_back(s);
        }
        ok = true;
    }
    size_t ChecksumAt() const { return optional + 64; }
    // The file offset of the setup record (the .kivo section's first byte),
    // or 0 when there is none.
    size_t RecordAt() const {
        for (const PeSectionView& s : sections) {
            if (s.name == ".kivo" && s.rawSize >= 32) return s.rawOffset;
        }
        return 0;
    }
    size_t DirectoryAt(int index) const { return optional + (wide ? 112 : 96) + 8 * index; }
    // The file offset of an RVA, or 0.
    size_t Offset(uint32_t rva) const {
        for (const PeSectionView& s : sections) {
            if (rva >= s.virtualAddress && rva < s.virtualAddress + std::max(s.virtualSize, s.rawSize)) {
                return s.rawOffset + (rva - s.virtualAddress);
            }
        }
        return 0;
    }
};

// The header checksum of a whole file, with its own field counted as zero.
inline uint32_t ReferencePeChecksum(PeBytes bytes, size_t checksumAt) {
    for (int i = 0; i < 4; ++i) bytes[checksumAt + i] = 0;
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t word = bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return sum + static_cast<uint32_t>(bytes.size());
}

// One resource: type, name and language as numbers (named ones are not
// needed by the tests), and where its bytes are.
struct PeResource {
    uint32_t type, name, language;
    PeBytes bytes;
};

inline std::vector<PeResource> ReadPeResources(const PeBytes& b) {
    std::vector<PeResource> found;
    PeView view(b);
    if (!view.ok) return found;
    uint32_t rva = PeLe32(b, view.DirectoryAt(2));
    size_t base = view.Offset(rva);
    if (base == 0) return found;
    auto entries = [&](size_t table, std::vector<std::pair<uint32_t, uint32_t>>& out) {
        size_t count = PeLe16(b, base + table + 12) + PeLe16(b, base + table + 14);
        for (size_t i = 0; i < count; ++i) {
            size_t at = base + table + 16 + 8 * i;
            out.push_back({PeLe32(b, at), PeLe32(b, at + 4)});
        }
    };
    std::vector<std::pair<uint32_t, uint32_t>> types;
    entries(0, types);
    for (auto type : types) {
        std::vector<std::pair<uint32_t, uint32_t>> names;
        entries(type.second & 0x7FFFFFFF, names);
        for (auto name : names) {
            std::vector<std::pair<uint32_t, uint32_t>> languages;
            entries(name.second & 0x7FFFFFFF, languages);
            for (auto language : languages) {
                size_t entry = base + language.second;
                size_t at = view.Offset(PeLe32(b, entry));
                uint32_t size = PeLe32(b, entry + 4);
                PeResource r{type.first, name.first, language.first, {}};
                if (at != 0 && at + size <= b.size()) r.bytes.assign(b.begin() + at, b.begin() + at + size);
                found.push_back(r);
            }
        }
    }
    return found;
}

inline const PeResource* FindPeResource(const std::vector<PeResource>& all, uint32_t type, uint32_t name = 0) {
    for (const PeResource& r : all) {
        if (r.type == type && (name == 0 || r.name == name)) return &r;
    }
    return nullptr;
}

// A version resource's texts by key (from every string table) and its
// fixed numbers; "!" holds a description of the first structural fault.
struct VersionView {
    std::map<std::string, std::string> strings;  // UTF-8
    std::vector<uint32_t> fixed;                 // the 13 numbers of VS_FIXEDFILEINFO
    uint32_t translation = 0;
    std::string fault;
};

inline std::string Utf16ToUtf8(const PeBytes& b, size_t at, size_t units) {
    std::string out;
    for (size_t i = 0; i < units; ++i) {
        uint32_t c = PeLe16(b, at + 2 * i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            c = 0x10000 + ((c - 0xD800) << 10) + (PeLe16(b, at + 2 * ++i) - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Reads the block at `at` (relative to the resource, which is 4-aligned) and
// everything in it; `end` is where its parent ends.
inline void ReadVersionBlock(const PeBytes& b, size_t at, size_t end, int depth, std::string parent, VersionView& v) {
    if (!v.fault.empty()) return;
    size_t length = PeLe16(b, at), valueLength = PeLe16(b, at + 2), type = PeLe16(b, at + 4);
    if (length < 6 || at + length > end) {
        v.fault = "block at " + std::to_string(at) + " runs past its parent";
        return;
    }
    size_t key = at + 6, units = 0;
    while (key + 2 * units + 2 <= at + length && PeLe16(b, key + 2 * units) != 0) ++units;
    std::string name = Utf16ToUtf8(b, key, units);
    size_t value = (key + 2 * units + 2 + 3) / 4 * 4;
    size_t valueBytes = type == 1 ? 2 * valueLength : valueLength;
    if (value + valueBytes > at + length) {
        v.fault = name + ": its value runs past its end";
        return;
    }
    if (depth == 0) {
        if (name != "VS_VERSION_INFO" || valueLength != 52 || PeLe32(b, value) != 0xFEEF04BD) {
            v.fault = "no VS_VERSION_INFO with a fixed part";
            return;
        }
        for (int i = 0; i < 13; ++i) v.fixed.push_back(PeLe32(b, value + 4 * i));
    } else if (parent == "StringTable") {
        if (type != 1 || valueLength == 0 || PeLe16(b, value + 2 * (valueLength - 1)) != 0) {
            v.fault = name + ": not a text ending in a zero";
            return;
        }
        v.strings[name] = Utf16ToUtf8(b, value, valueLength - 1);
        return;
    } else if (name == "Translation") {
        v.translation = PeLe32(b, value);
        return;
    }
    std::string kind = depth == 0 ? "root" : parent == "StringFileInfo" ? "StringTable" : name;
    size_t child = (value + valueBytes + 3) / 4 * 4;
    while (child + 6 <= at + length) {
        ReadVersionBlock(b, child, at + length, depth + 1, kind, v);
        size_t childLength = PeLe16(b, child);
        if (childLength == 0 || !v.fault.empty()) break;
        child = (child + childLength + 3) / 4 * 4;
    }
}

inline VersionView ReadVersionResource(const PeBytes& bytes) {
    VersionView v;
    if (bytes.size() < 6 || PeLe16(bytes, 0) != bytes.size()) {
        v.fault = "the length field is not the resource's size";
        return v;
    }
    ReadVersionBlock(bytes, 0, bytes.size(), 0, "", v);
    return v;
}

}  // namespace kivo_test
