// Seeds for the fuzz targets. From LHA archives: each entry's compressed
// data behind a method selector byte and its original size, in the folder of
// its decoder family, and each archive whole for the header reader. Made
// here byte by byte: headers that archive writers on this machine do not
// make (level 3, OS-9/68k's short size field, 64-bit sizes, a code page,
// header CRCs) and entry names for the name fuzzer.
//
//   make_seeds OUTDIR ARCHIVE...
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "extract/entry_plan.h"
#include "lha/header.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Creates or truncates the file, and ends the whole run on an open failure or a short write. The
// fwrite is skipped for an empty seed, so that seed becomes an empty file.
void WriteWhole(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        exit(1);
    }
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) exit(1);
    fclose(f);
}

// An archive that cannot be opened gives an empty vector, not an error, so main still writes its
// one-byte header seed for it.
Bytes ReadWhole(const char* path) {
    Bytes out;
    FILE* f = fopen(path, "rb");
    if (!f) return out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    fclose(f);
    return out;
}

// Both mkdir results are ignored, so folders that already exist are fine; main calls this again
// for every seed it writes.
std::string Folder(const std::string& out, const std::string& name) {
    mkdir(out.c_str(), 0777);
    std::string dir = out + "/" + name;
    mkdir(dir.c_str(), 0777);
    return dir;
}

// Little-endian, low byte first; Put32 writes the two halves in the same order, so 0x12345678
// becomes 78 56 34 12.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
uint16_t Crc(const Bytes& b) { return kivo_fuzz::BitwiseCrc16(b); }

// One extended header, a type byte and its payload; Header works out and writes each size field.
struct Ext {
    uint8_t type;
    Bytes data;
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A level-2 (sizeField 2) or level-3 (sizeField 4) header with stored data,
// a header CRC as its last extension.
Bytes Header(int level, uint8_t osId, std::vector<Ext> exts, const Bytes& data, bool headerCrc) {
    // Level 3 uses 4-byte extension size fields, level 2 uses 2-byte ones.
    const uint32_t sizeField = level == 3 ? 4 : 2;
    // The CRC extension goes last with two zero bytes, which are patched once the whole header is
    // known; exts is a copy, so the caller's list is untouched.
    if (headerCrc) exts.push_back({0x00, Bytes{0, 0}});
    Bytes h;
    // Level 2 writes a zero here that is overwritten with the header size below; level 3 keeps the
    // value 4.
    Put16(h, level == 3 ? 4 : 0);
    const std::string method = "-lh0-";
    h.insert(h.end(), method.begin(), method.end());
    // The compressed and original sizes are equal because -lh0- stores the data as it is.
    Put32(h, static_cast<uint32_t>(data.size()));
    Put32(h, static_cast<uint32_t>(data.size()));
    Put32(h, 1000000000);
    h.push_back(0x20);
    h.push_back(static_cast<uint8_t>(level));
    Put16(h, Crc(data));
    h.push_back(osId);
    // Level 3 reserves four bytes at offset 24 (2+5+4+4+4+1+1+2+1) for the total header size,
    // filled in below.
    if (level == 3) Put32(h, 0);
    auto putSize = [&](uint32_t v) { sizeField == 4 ? Put32(h, v) : Put16(h, v); };
    // Each size field counts the next extension's type byte, data and own size field, and a zero
    // ends the chain: "name.txt" gives 8+1+2 = 11 at level 2 and 13 at level 3.
    putSize(exts.empty() ? 0 : static_cast<uint32_t>(exts[0].data.size() + 1 + sizeField));
    size_t crcAt = 0;
    for (size_t i = 0; i < exts.size(); ++i) {
        h.push_back(exts[i].type);
        // Remembers where the CRC extension's two bytes start, so they can be patched after the
        // size is known.
        if (exts[i].type == 0x00) crcAt = h.size();
        h.insert(h.end(), exts[i].data.begin(), exts[i].data.end());
        putSize(i + 1 < exts.size() ? static_cast<uint32_t>(exts[i + 1].data.size() + 1 + sizeField) : 0);
    }
    uint32_t total = static_cast<uint32_t>(h.size());
    if (level == 3) {
        for (int i = 0; i < 4; ++i) h[24 + i] = static_cast<uint8_t>(total >> (8 * i));
    } else {
        // For total 40 the field holds 38.
        uint32_t field = osId == kOsOs9_68k ? total - 2 : total;  // OS-9/68k leaves its size out
        h[0] = static_cast<uint8_t>(field);
        h[1] = static_cast<uint8_t>(field >> 8);
    }
    // The CRC is taken over the finished header, with the size field final and the CRC bytes still
    // zero; patching them before filling in the size would give a CRC the reader could not match.
    if (headerCrc) {
        uint16_t crc = Crc(h);
        h[crcAt] = static_cast<uint8_t>(crc);
        h[crcAt + 1] = static_cast<uint8_t>(crc >> 8);
    }
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

void HandMadeHeaders(const std::string& out) {
    const std::string dir = Folder(out, "entry_header");
    const Bytes data = Text("seed data");
    const Bytes name = Text("name.txt");
    const Bytes folders = Text("dir\xFFsub\xFF");
    // Two 64-bit little-endian values: a compressed size of 9, which matches "seed data", and an
    // original size of 9 + 2^32.
    Bytes large;  // 0x42: 64-bit compressed and original sizes
    for (uint32_t v : {9u, 0u, 9u, 1u}) Put32(large, v);
    Bytes codePage;
    Put32(codePage, 932);
    Bytes sjisName = Text("\x93\xFA\x96\x7B.txt");
    Bytes wideName;
    for (char16_t u : std::u16string(u"\x540D.txt")) Put16(wideName, u);
    Bytes wideDir;
    for (char16_t u : std::u16string(u"a\xFFFF" u"b\\")) Put16(wideDir, u);
    struct Seed {
        const char* file;
        Bytes bytes;
    } seeds[] = {
        {"level3", Header(3, 'U', {{0x01, name}, {0x02, folders}}, data, true)},
        {"level3-large", Header(3, 'U', {{0x01, name}, {0x42, large}}, data, false)},
        {"os9", Header(2, kOsOs9_68k, {{0x01, name}, {0x02, folders}}, data, true)},
        {"level2-large", Header(2, 'M', {{0x01, name}, {0x42, large}}, data, true)},
        {"level2-codepage", Header(2, 'w', {{0x46, codePage}, {0x01, sjisName}, {0x02, folders}}, data, true)},
        {"level2-utf16", Header(2, 'W', {{0x44, wideName}, {0x45, wideDir}, {0x01, name}}, data, true)},
    };
    for (const Seed& s : seeds) {
        Bytes archive = s.bytes;
        // 0x05 & 3 = 1 makes the fuzzer use kPages[1] (UTF-8), and bit 2 makes it pass
        // ChooseShiftJis as the chooser.
        archive.insert(archive.begin(), 0x05);  // the fuzzer's name-rules byte
        // A zero byte after the one entry ends the archive.
        archive.push_back(0);
        WriteWhole(dir + "/" + s.file, archive);
    }
}

void Names(const std::string& out) {
    const std::string dir = Folder(out, "name");
    const std::u16string names[] = {
        u"dir/sub/file.txt", u"../../etc/passwd", u"C:\\Windows\\x", u"\\\\server\\share\\x", u"a/./b/../c",
        u" . /.. /...", u"a//b\\\\c/", u"\x65E5\x672C/\x540D.txt", u"con:stream", u"/abs/olute",
    };
    int n = 0;
    for (const std::u16string& name : names) {
        // Bit 0 alternates between names: even seeds get the slash separator, odd seeds the
        // backslash. The UTF-16LE units follow with no terminator.
        Bytes seed = {static_cast<uint8_t>(n & 1)};
        for (char16_t u : name) Put16(seed, u);
        WriteWhole(dir + "/seed-" + std::to_string(n++), seed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: make_seeds OUTDIR ARCHIVE...\n");
        return 2;
    }
    const std::string out = argv[1];
    HandMadeHeaders(out);
    Names(out);
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        Bytes archive = ReadWhole(argv[i]);
        Bytes headerSeed = archive;
        // The prefix is the fuzzer's name-rules byte, varied by argument index: argv[2] gets 2,
        // that is kPages[2] and no chooser.
        headerSeed.insert(headerSeed.begin(), static_cast<uint8_t>(i));
        WriteWhole(Folder(out, "entry_header") + "/archive-" + std::to_string(i), headerSeed);
        MemorySource source(archive.data(), archive.size());
        HeaderReader reader;
        EntryHeader header;
        EntryPlan plan;
        // Headers are read without name rules, as the fuzzer's sizes-only reader does.
        for (int n = 0; reader.Read(source, nullptr, header) == HeaderStatus::kEntry; ++n) {
            // Read leaves the source just after the header, so start is where the entry's
            // compressed data begins.
            uint64_t start = source.Position();
            // Where the next header is, as every reader asks it: a size that
            // wraps round to an earlier header ends the walk instead of
            // going round for ever.
            bool forward = PlanEntry(header, start, archive.size(), plan);
            // An unknown method gives null, and then no decoder seed is made.
            const Method* method = FindMethod(header.method);
            for (int f = 0; method && f < kivo_fuzz::kFuzzFamilyCount; ++f) {
                const kivo_fuzz::Family& family = kivo_fuzz::Families()[f];
                for (int k = 0; k < family.count; ++k) {
                    // Matching is by address, so a seed is written only when FindMethod returned
                    // the very row MethodNamed finds.
                    if (&kivo_fuzz::MethodNamed(family.ids[k]) != method) continue;
                    // The decoder fuzzer keeps only 16 bits of the size; larger entries, and data
                    // that runs past a truncated archive, are skipped.
                    if (header.originalSize > 0xFFFF || header.compressedSize >= (1u << 20) ||
                        start + header.compressedSize > archive.size()) {
                        continue;
                    }
                    // The selector is k, and the fuzzer's data[0] % count gives k back: lh6 is k=2
                    // of four. The third size byte is zero.
                    Bytes seed = {static_cast<uint8_t>(k), static_cast<uint8_t>(header.originalSize),
                                  static_cast<uint8_t>(header.originalSize >> 8), 0};
                    seed.insert(seed.end(), archive.begin() + static_cast<std::ptrdiff_t>(start),
                                archive.begin() + static_cast<std::ptrdiff_t>(start + header.compressedSize));
                    WriteWhole(Folder(out, family.folder) + "/seed-" + std::to_string(i) + "-" + std::to_string(n), seed);
                    ++written;
                }
            }
            // The walk stops when PlanEntry refuses the step or the seek fails; otherwise it jumps
            // to plan.next.
            if (!forward || !source.SeekTo(plan.next)) break;
        }
    }
    // Only decoder seeds are counted, not the header or name seeds.
    printf("%d decoder seeds written to %s\n", written, out.c_str());
    return 0;
}
