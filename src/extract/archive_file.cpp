#include "extract/archive_file.h"

#include "lha/header.h"

namespace {

bool ReadAt(RandomAccessSource& file, uint64_t at, uint8_t* into, uint32_t count) {
    if (!file.SeekTo(at)) return false;
    while (count > 0) {
        int32_t got = file.Read(into, count);
        if (got <= 0) return false;
        into += got;
        count -= static_cast<uint32_t>(got);
    }
    return true;
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A header that reads whole and checks out, or the archive's end byte.
bool ArchiveStartsAt(RandomAccessSource& file, uint64_t at, bool emptyCounts, HeaderReader& reader) {
    if (!file.SeekTo(at)) return false;
    EntryHeader header;
    HeaderStatus status = reader.Read(file, nullptr, header);
    if (status == HeaderStatus::kEntry) return true;
    // The end byte alone is an empty archive; the end of the file is not.
    if (status != HeaderStatus::kEnd || !emptyCounts || !file.SeekTo(at)) return false;
    // The end byte, and nothing behind it: a file that merely starts with a
    // zero byte is no empty archive.
    uint8_t bytes[2];
    return file.Read(bytes, 2) == 1 && bytes[0] == 0;
}

// Reads through to another source until `budget` bytes are used up; then
// every read fails, and whatever was being read with it.
class BudgetedSource final : public RandomAccessSource {
public:
    BudgetedSource(RandomAccessSource& inner, uint64_t budget) : inner_(inner), left_(budget) {}
    int32_t Read(uint8_t* into, uint32_t count) override {
        if (left_ == 0) return -1;
        if (count > left_) count = static_cast<uint32_t>(left_);
        int32_t got = inner_.Read(into, count);
        if (got > 0) left_ -= static_cast<uint32_t>(got);
        return got;
    }
    uint64_t Position() override { return inner_.Position(); }
    uint64_t Size() override { return inner_.Size(); }
    bool SeekTo(uint64_t position) override { return inner_.SeekTo(position); }
    bool UsedUp() const { return left_ == 0; }

private:
    RandomAccessSource& inner_;
    uint64_t left_;
};

// The first place from `from` on where a header of any level reads whole and
// checks out: its method id where an id goes, a level byte of 0 to 3, and the
// checksum or CRC right (the reader checks those).
//
// Candidates may overlap and each may claim a header of up to 1 MiB, so
// checking each in full could read the file over and over (52,000 of them
// in 2 MB, each claiming 1 MiB, took minutes). The checks share a budget of
// a few times the bytes scanned: what they read and the CRCs over it stay
// within a constant times the file's size. A file that uses it up holds no
// archive anybody made; it is not one.
bool ScanForArchive(RandomAccessSource& file, uint64_t size, uint64_t from, const CancelToken* cancel,
                    uint64_t& found) {
    const uint32_t kChunk = 64 * 1024;
    const uint32_t kOverlap = 21;
    if (from >= size) return false;
    BudgetedSource checks(file, 4 * (size - from) + (1u << 20));
    HeaderReader reader;
    uint8_t* chunk = new uint8_t[kChunk + kOverlap];
    bool ok = false;
    for (uint64_t base = from; base < size && !ok && !checks.UsedUp(); base += kChunk) {
        if (cancel && cancel->Cancelled()) break;
        uint64_t want64 = size - base < kChunk + kOverlap ? size - base : kChunk + kOverlap;
        uint32_t want = static_cast<uint32_t>(want64);
        if (!ReadAt(file, base, chunk, want)) break;
        for (uint32_t i = 0; i + kOverlap <= want && i < kChunk && !checks.UsedUp(); ++i) {
            const uint8_t* p = chunk + i;
            if (p[2] != '-' || p[3] != 'l' || p[6] != '-' || p[20] > 3 || p[0] == 0) continue;
            if (ArchiveStartsAt(checks, base + i, false, reader)) {
                found = base + i;
                ok = true;
                break;
            }
        }
    }
    delete[] chunk;
    return ok;
}

// Where a PE image's section table is and how many headers it holds; false
// when the bytes are not a PE image.
bool FindSectionTable(RandomAccessSource& file, uint64_t size, uint64_t& table, uint32_t& sections) {
    uint8_t dos[64];
    if (size < sizeof dos || !ReadAt(file, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    uint32_t pe = Le32(dos + 0x3C);
    uint8_t head[24];
    if (pe > size || !ReadAt(file, pe, head, sizeof head)) return false;
    if (head[0] != 'P' || head[1] != 'E' || head[2] != 0 || head[3] != 0) return false;
    sections = head[6] | head[7] << 8;
    uint32_t optional = head[20] | head[21] << 8;
    table = static_cast<uint64_t>(pe) + 24 + optional;
    return true;
}

}  // namespace

uint64_t ExecutableImageEnd(RandomAccessSource& file, uint64_t size) {
    uint64_t table = 0;
    uint32_t sections = 0;
    if (!FindSectionTable(file, size, table, sections)) return 0;
    uint64_t end = table + 40ull * sections;
    for (uint32_t i = 0; i < sections; ++i) {
        uint8_t section[40];
        if (!ReadAt(file, table + 40ull * i, section, sizeof section)) return 0;
        uint64_t last = static_cast<uint64_t>(Le32(section + 20)) + Le32(section + 16);
        if (last > end) end = last;
    }
    return end;
}

bool FindSetupRecord(RandomAccessSource& file, uint64_t size, uint64_t& at, SetupRecord& record) {
    uint64_t table = 0;
    uint32_t sections = 0;
    if (!FindSectionTable(file, size, table, sections)) return false;
    for (uint32_t i = 0; i < sections; ++i) {
        uint8_t section[40];
        if (!ReadAt(file, table + 40ull * i, section, sizeof section)) return false;
        bool named = true;
        for (uint32_t c = 0; c < sizeof kSetupRecordSection; ++c) named = named && section[c] == kSetupRecordSection[c];
        if (!named) continue;
        uint64_t offset = Le32(section + 20);
        uint8_t bytes[kSetupRecordSize];
        if (Le32(section + 16) < kSetupRecordSize || !ReadAt(file, offset, bytes, sizeof bytes) ||
            !ReadSetupRecord(bytes, record)) {
            return false;
        }
        at = offset;
        return true;
    }
    return false;
}

bool ExecutableSignature(RandomAccessSource& file, uint64_t size, uint64_t from, uint64_t& at, uint64_t& length) {
    uint8_t dos[64];
    if (size < sizeof dos || !ReadAt(file, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    uint64_t pe = Le32(dos + 0x3C);
    uint8_t head[26];
    if (pe + sizeof head > size || !ReadAt(file, pe, head, sizeof head)) return false;
    if (head[0] != 'P' || head[1] != 'E' || head[2] != 0 || head[3] != 0) return false;
    uint32_t optional = head[20] | head[21] << 8;
    uint32_t magic = head[24] | head[25] << 8;
    // The directory count, then the entries; the security directory is the
    // fifth and holds a file offset, not an address in memory.
    uint32_t countAt = magic == 0x10B ? 92 : magic == 0x20B ? 108 : 0;
    if (countAt == 0 || optional < countAt + 4 + 8 * 5) return false;
    uint8_t directory[4 + 8 * 5];
    if (!ReadAt(file, pe + 24 + countAt, directory, sizeof directory) || Le32(directory) < 5) return false;
    uint64_t offset = Le32(directory + 4 + 8 * 4);
    uint64_t bytes = Le32(directory + 4 + 8 * 4 + 4);
    // A WIN_CERTIFICATE starts with its length and revision: at least 8 bytes.
    if (bytes < 8 || offset < from || offset + bytes > size) return false;
    at = offset;
    length = bytes;
    return true;
}

ArchiveLocation LocateArchive(RandomAccessSource& file, uint64_t size, const CancelToken* cancel) {
    ArchiveLocation where;
    where.kind = ArchiveKind::kNotAnArchive;
    where.start = 0;
    uint8_t magic[2] = {0, 0};
    bool executable = size >= 2 && ReadAt(file, 0, magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
    if (!executable) {
        HeaderReader reader;
        if (size > 0 && ArchiveStartsAt(file, 0, true, reader)) where.kind = ArchiveKind::kPlain;
        file.SeekTo(0);
        return where;
    }
    bool cutShort = false;
    // Our stub says where its settings block is; one without the record put
    // it at the fixed offset. A stub no setup was built from has none.
    uint64_t settingsAt = kFixedSettingsOffset;
    if (FindSetupRecord(file, size, where.recordAt, where.record)) {
        where.hasRecord = true;
        settingsAt = where.record.settingsOffset;
    }
    if (settingsAt != 0 && size > settingsAt && file.SeekTo(settingsAt)) {
        SfxSettings settings;
        if (ReadSettings(settings, file)) {
            uint64_t start = file.Position();
            HeaderReader reader;
            if (ArchiveStartsAt(file, start, true, reader)) {
                where.kind = ArchiveKind::kOurs;
                where.start = start;
                where.settings = settings;
                ExecutableSignature(file, size, start, where.signatureAt, where.signatureSize);
                file.SeekTo(start);
                return where;
            }
        } else {
            cutShort = true;
        }
    }
    // Another maker's program, or an old LHA self-extractor: the archive is
    // behind its image somewhere.
    uint64_t found = 0;
    if (ScanForArchive(file, size, ExecutableImageEnd(file, size), cancel, found)) {
        where.kind = ArchiveKind::kOtherExecutable;
        where.start = found;
        ExecutableSignature(file, size, found, where.signatureAt, where.signatureSize);
        file.SeekTo(found);
    } else if (cutShort) {
        where.kind = ArchiveKind::kSettingsCutShort;
    }
    return where;
}
