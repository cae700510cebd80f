// Short ways to write the entries most tests need.
#pragma once

#include <string>
#include <vector>

#include "lha_fixtures.h"

namespace kivo_test {

// A stored entry at level 2 (or the level given).
inline Bytes Stored(const std::string& path, const Bytes& data, uint8_t level = 2) {
    return LhaHeaderBuilder().Level(level).Path(path).StoredData(data).Entry();
}
inline Bytes Stored(const std::string& path, const std::string& text, uint8_t level = 2) {
    return Stored(path, ToBytes(text), level);
}
inline Bytes Stored(const std::string& path, const char* text, uint8_t level = 2) {
    return Stored(path, ToBytes(text), level);
}
// A -lhd- folder entry; the path ends in '/'.
inline Bytes Folder(const std::string& path, uint8_t level = 2) {
    return LhaHeaderBuilder().Level(level).Path(path).Directory().Entry();
}
// Entries one after another, then the end byte (LhaArchive for a vector).
inline Bytes ArchiveOf(const std::vector<Bytes>& entries) {
    Bytes out;
    for (const Bytes& entry : entries) out.insert(out.end(), entry.begin(), entry.end());
    out.push_back(0);
    return out;
}

}  // namespace kivo_test
