// Files that are not plain LHA archives but that archives arrive in or are
// mistaken for: Windows program images with an archive behind them, MacBinary
// wrappers from MacLHA, ZIP and gzip files, and archive files with holes.
//
// Header-only so that the support library's source list stays as it is.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lha_fixtures.h"

namespace kivo_test {

namespace foreign_detail {

inline void PutLe(Bytes& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutBe(Bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace foreign_detail

// ------------------------------------------------------ Windows program images

// Where the one section of MakePeImage starts: the headers take this much.
constexpr size_t kPeHeadersSize = 0x200;

// A small image in the layout of a Windows program: an MS-DOS header whose
// e_lfanew points at "PE\0\0", a COFF header with one section and a 32-bit
// optional header, and the section's raw data at kPeHeadersSize, padded to
// 512 bytes. What follows the returned bytes lies behind the image, where
// self-extractors keep their archive. It does not run; only its layout
// matters to whoever looks for the archive.
inline Bytes MakePeImage(const Bytes& sectionData) {
    using foreign_detail::PutLe;
    const size_t raw = (sectionData.size() + 0x1FF) / 0x200 * 0x200;
    Bytes image(kPeHeadersSize + raw, 0);
    image[0] = 'M';
    image[1] = 'Z';
    const size_t pe = 0x80;
    PutLe(image, 0x3C, pe, 4);
    std::memcpy(&image[pe], "PE\0\0", 4);
    PutLe(image, pe + 4, 0x14C, 2);   // i386
    PutLe(image, pe + 6, 1, 2);       // one section
    PutLe(image, pe + 20, 0xE0, 2);   // optional header size
    PutLe(image, pe + 22, 0x102, 2);  // executable, 32-bit
    const size_t optional = pe + 24;
    PutLe(image, optional, 0x10B, 2);  // PE32
    const size_t section = optional + 0xE0;
    std::memcpy(&image[section], ".text\0\0\0", 8);
    PutLe(image, section + 8, sectionData.size(), 4);  // virtual size
    PutLe(image, section + 12, 0x1000, 4);             // virtual address
    PutLe(image, section + 16, raw, 4);                // size of raw data
    PutLe(image, section + 20, kPeHeadersSize, 4);     // pointer to raw data
    std::copy(sectionData.begin(), sectionData.end(), image.begin() + kPeHeadersSize);
    return image;
}

// The method ids a program that knows them all might keep in a table, each
// followed by zeros: bytes in which a careless scanner sees headers.
inline Bytes MethodIdTable() {
    Bytes table;
    for (const char* id : {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lzs-", "-lz5-", "-lhd-"}) {
        // Two bytes before each id, where a header keeps its size and checksum.
        table.push_back(0x22);
        table.push_back(0x00);
        table.insert(table.end(), id, id + 5);
        table.insert(table.end(), 17, 0);
    }
    return table;
}

// ------------------------------------------------------------- MacBinary

// Seconds from 1904-01-01 (the Mac's epoch) to 1970-01-01.
constexpr int64_t kMacEpochOffset = 2082844800;

// The fields of a MacBinary header (the 128 bytes MacLHA puts before a
// file's forks); the defaults make a header that fits an entry named `name`.
struct MacBinaryFields {
    std::string name;
    uint32_t dataLength = 0;
    uint32_t resourceLength = 0;
    int64_t modified = 1000000000;  // Unix seconds, stored as Mac seconds
    uint8_t firstByte = 0;          // must be 0
    uint8_t byte74 = 0;             // must be 0
    uint8_t byte82 = 0;             // must be 0
    uint8_t reservedByte = 0;       // one of bytes 101..127, which must be 0
};

inline Bytes MacBinaryHeader(const MacBinaryFields& f) {
    Bytes header(128, 0);
    header[0] = f.firstByte;
    header[1] = static_cast<uint8_t>(f.name.size());
    std::memcpy(&header[2], f.name.data(), std::min<size_t>(f.name.size(), 63));
    std::memcpy(&header[65], "TEXTttxt", 8);  // file type and creator
    header[74] = f.byte74;
    header[82] = f.byte82;
    foreign_detail::PutBe(header, 83, f.dataLength);
    foreign_detail::PutBe(header, 87, f.resourceLength);
    foreign_detail::PutBe(header, 91, static_cast<uint32_t>(f.modified + kMacEpochOffset));  // created
    foreign_detail::PutBe(header, 95, static_cast<uint32_t>(f.modified + kMacEpochOffset));
    header[110] = f.reservedByte;
    return header;
}

// A file as MacLHA stores it: the header, the data fork, the resource fork
// right after it, and zeros to make the whole a multiple of 128 bytes.
// (lhasa takes only entries of exactly that size for MacBinary: with each
// fork padded on its own, the size is another, and the entry stays whole.)
inline Bytes MacBinaryFile(const MacBinaryFields& f, const Bytes& dataFork, const Bytes& resourceFork) {
    Bytes out = Concat({MacBinaryHeader(f), dataFork, resourceFork});
    out.resize((out.size() + 127) / 128 * 128, 0);
    return out;
}

// ------------------------------------------------------ other kinds of file

// A ZIP archive holding one stored, empty file "a.txt": enough for a reader
// to call it ZIP.
inline Bytes ZipFileBytes() {
    using foreign_detail::PutLe;
    Bytes local(30, 0);
    PutLe(local, 0, 0x04034B50, 4);
    PutLe(local, 4, 10, 2);
    PutLe(local, 26, 5, 2);  // name length
    Bytes zip = Concat({local, ToBytes("a.txt")});
    Bytes central(46, 0);
    PutLe(central, 0, 0x02014B50, 4);
    PutLe(central, 4, 20, 2);
    PutLe(central, 6, 10, 2);
    PutLe(central, 28, 5, 2);
    Bytes directory = Concat({central, ToBytes("a.txt")});
    Bytes end(22, 0);
    PutLe(end, 0, 0x06054B50, 4);
    PutLe(end, 8, 1, 2);
    PutLe(end, 10, 1, 2);
    PutLe(end, 12, directory.size(), 4);
    PutLe(end, 16, zip.size(), 4);
    return Concat({zip, directory, end});
}

// gzip of nothing.
inline Bytes GzipFileBytes() {
    return Bytes{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// ------------------------------------------------------ files with holes

// One stretch of a file written by WriteSparseFile: bytes, or that many zero
// bytes left as a hole (which costs neither time nor disk).
struct FilePart {
    Bytes bytes;
    uint64_t zeros = 0;
};
inline FilePart Hole(uint64_t zeros) {
    FilePart part;
    part.zeros = zeros;
    return part;
}
inline FilePart Written(const Bytes& bytes) {
    FilePart part;
    part.bytes = bytes;
    return part;
}

inline void WriteSparseFile(const std::filesystem::path& file, const std::vector<FilePart>& parts) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
    off_t at = 0;
    for (const FilePart& part : parts) {
        if (!part.bytes.empty() &&
            pwrite(fd, part.bytes.data(), part.bytes.size(), at) != static_cast<ssize_t>(part.bytes.size())) {
            close(fd);
            throw std::runtime_error("cannot write " + file.string());
        }
        at += static_cast<off_t>(part.bytes.size() + part.zeros);
    }
    bool ok = ftruncate(fd, at) == 0;
    close(fd);
    if (!ok) throw std::runtime_error("cannot size " + file.string());
}

// The 0x42 extension: 64-bit compressed and original sizes, which stand in
// for the 32-bit fields of the base header.
inline Bytes LargeSizes(uint64_t compressed, uint64_t original) {
    Bytes data(16, 0);
    foreign_detail::PutLe(data, 0, compressed, 8);
    foreign_detail::PutLe(data, 8, original, 8);
    return data;
}

}  // namespace kivo_test
