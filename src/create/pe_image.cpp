/*
 * Parses a Windows image's headers into a PeImage (its section table, data directories and
 * alignments). It then uses those offsets to rewrite one section with new contents, moving the raw
 * data behind it and patching every header field that depends on sizes or file positions. Parse
 * must succeed before RoomForSection or ReplaceSectionContents is called, because both read the
 * sections, alignments and directoryAt offsets it records. RoomForSection bounds the new contents,
 * and ReplaceSectionContents then builds the new bytes with a zeroed checksum. PeChecksumOffset
 * finds the checksum field, and PeChecksum computes its value over the finished file fed in
 * pieces.
 */
#include "create/pe_image.h"

#include <algorithm>

#include "create/le_bytes.h"

namespace {

const uint16_t kMagicPe32 = 0x10B;
const uint16_t kMagicPe32Plus = 0x20B;
const uint32_t kSectionHeaderSize = 40;
const uint32_t kInitialisedData = 0x40;  // IMAGE_SCN_CNT_INITIALIZED_DATA
const uint32_t kDebugEntrySize = 28;

// Zero is rejected. For any other value, value & (value - 1) clears the lowest set bit, so it is
// zero only when one bit is set; for example 0x200 & 0x1FF is 0.
bool PowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The optional header's offset and size, or false when the bytes do not
// reach that far.
bool FindOptionalHeader(const std::vector<uint8_t>& bytes, size_t& at, uint32_t& size, uint32_t& sections) {
    // The 64-byte DOS header must be present, because its 32-bit field at 0x3C holds the offset of
    // the PE signature.
    if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    uint64_t pe = Le32At(bytes, 0x3C);
    // The 4-byte signature and the 20-byte file header must fit. The sum is taken in 64 bits, so a
    // huge offset cannot wrap past the check.
    if (pe + 24 > bytes.size()) return false;
    if (bytes[pe] != 'P' || bytes[pe + 1] != 'E' || bytes[pe + 2] != 0 || bytes[pe + 3] != 0) return false;
    // In the file header after the signature, the section count is at +6 and the optional header's
    // size at +20. The optional header itself starts at +24.
    sections = Le16At(bytes, pe + 6);
    size = Le16At(bytes, pe + 20);
    at = static_cast<size_t>(pe + 24);
    return at + size <= bytes.size();
}

// A zero virtual size falls back to the raw size, so a section described only by its raw data
// still covers addresses.
uint32_t SpanInMemory(const PeSection& section) {
    return section.virtualSize != 0 ? section.virtualSize : section.rawSize;
}

// The bytes a section's raw data takes in the file: its size rounded up to
// the file alignment (the loader reads that much), as far as the file goes.
uint64_t SpanInFile(const PeImage& image, const PeSection& section, uint64_t fileSize) {
    // For example, a rawSize of 0x1234 with a file alignment of 0x200 spans 0x1400, clipped to
    // what the file holds past rawOffset.
    uint64_t span = AlignUp(section.rawSize, image.fileAlignment);
    return std::min<uint64_t>(span, fileSize - section.rawOffset);
}

}  // namespace

PeProblem PeImage::Parse(const std::vector<uint8_t>& bytes) {
    uint32_t optionalSize = 0, sectionCount = 0;
    // Fewer than two bytes leaves no room for the magic number.
    if (!FindOptionalHeader(bytes, optionalHeader, optionalSize, sectionCount) || optionalSize < 2) {
        return PeProblem::kNotPe;
    }
    uint16_t magic = Le16At(bytes, optionalHeader);
    if (magic != kMagicPe32 && magic != kMagicPe32Plus) return PeProblem::kUnknownFormat;
    // The data directory count sits at 92 in PE32 and at 108 in PE32+, whose wider image base and
    // stack and heap fields push it back. The 8-byte entries follow the count.
    const uint32_t countAt = magic == kMagicPe32 ? 92 : 108;
    if (optionalSize < countAt + 4) return PeProblem::kNotPe;
    uint32_t count = Le32At(bytes, optionalHeader + countAt);
    // The count is bounded by what the optional header holds: a 224-byte PE32 header leaves (224 -
    // 92 - 4) / 8 = 16 entries.
    if (count > (optionalSize - countAt - 4) / 8) return PeProblem::kNotPe;
    directories.clear();
    directoryAt.clear();
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = optionalHeader + countAt + 4 + 8 * i;
        // Each entry's file offset is kept so ReplaceSectionContents can patch that directory's
        // size in the output.
        directoryAt.push_back(at);
        PeDirectoryEntry entry;
        entry.address = Le32At(bytes, at);
        entry.size = Le32At(bytes, at + 4);
        directories.push_back(entry);
    }
    sectionAlignment = Le32At(bytes, optionalHeader + 32);
    fileAlignment = Le32At(bytes, optionalHeader + 36);
    headersSize = Le32At(bytes, optionalHeader + 60);
    // A zero alignment would divide by zero in AlignUp and in the modulo check below, and
    // PowerOfTwo rejects zero.
    if (!PowerOfTwo(fileAlignment) || !PowerOfTwo(sectionAlignment) || sectionAlignment < fileAlignment) {
        return PeProblem::kBadSections;
    }

    sectionTable = optionalHeader + optionalSize;
    if (sectionTable + static_cast<uint64_t>(sectionCount) * kSectionHeaderSize > bytes.size()) {
        return PeProblem::kNotPe;
    }
    sections.clear();
    for (uint32_t i = 0; i < sectionCount; ++i) {
        size_t at = sectionTable + kSectionHeaderSize * i;
        PeSection s;
        // Within a 40-byte section header, the 8-byte name comes first, then VirtualSize,
        // VirtualAddress, SizeOfRawData and PointerToRawData. Characteristics is at 36.
        s.virtualSize = Le32At(bytes, at + 8);
        s.virtualAddress = Le32At(bytes, at + 12);
        s.rawSize = Le32At(bytes, at + 16);
        s.rawOffset = Le32At(bytes, at + 20);
        s.characteristics = Le32At(bytes, at + 36);
        // Only sections with raw data are checked. Their data must lie inside the file, start on
        // the file alignment and not begin inside the headers.
        if (s.rawSize != 0 && (static_cast<uint64_t>(s.rawOffset) + s.rawSize > bytes.size() ||
                               s.rawOffset % fileAlignment != 0 || s.rawOffset < headersSize)) {
            return PeProblem::kBadSections;
        }
        sections.push_back(s);
    }
    // Raw data that overlaps could not be moved apart.
    std::vector<const PeSection*> byOffset;
    for (const PeSection& s : sections) {
        if (s.rawSize != 0) byOffset.push_back(&s);
    }
    std::sort(byOffset.begin(), byOffset.end(),
              [](const PeSection* a, const PeSection* b) { return a->rawOffset < b->rawOffset; });
    // After sorting by offset, comparing each section with its predecessor is enough: a section at
    // 0x400 with 0x200 bytes overlaps one starting at 0x500.
    for (size_t i = 1; i < byOffset.size(); ++i) {
        if (static_cast<uint64_t>(byOffset[i - 1]->rawOffset) + byOffset[i - 1]->rawSize > byOffset[i]->rawOffset) {
            return PeProblem::kBadSections;
        }
    }
    return PeProblem::kNone;
}

PeDirectoryEntry PeImage::Directory(uint32_t index) const {
    // An index past the table reads as an empty entry with address and size 0, so callers test the
    // size.
    return index < directories.size() ? directories[index] : PeDirectoryEntry();
}

int PeImage::SectionHolding(uint32_t rva) const {
    for (size_t i = 0; i < sections.size(); ++i) {
        const PeSection& s = sections[i];
        // The subtraction follows the >= test and cannot wrap. The range is half-open: rva equal
        // to the section's end belongs to no section.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < SpanInMemory(s)) return static_cast<int>(i);
    }
    return -1;
}

uint64_t PeImage::RawEnd() const {
    // Starting at headersSize makes an image without raw data end where its headers do.
    uint64_t end = headersSize;
    for (const PeSection& s : sections) {
        if (s.rawSize != 0) end = std::max<uint64_t>(end, static_cast<uint64_t>(s.rawOffset) + s.rawSize);
    }
    return end;
}

size_t PeChecksumOffset(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    uint32_t size = 0, sections = 0;
    // Returning 0 is unambiguous, since offset 0 holds the 'M' of "MZ". The checksum sits at 64 in
    // both formats, and a header smaller than 68 cannot hold all four bytes.
    if (!FindOptionalHeader(bytes, at, size, sections) || size < 68) return 0;
    uint16_t magic = Le16At(bytes, at);
    if (magic != kMagicPe32 && magic != kMagicPe32Plus) return 0;
    return at + 64;
}

SectionRoom RoomForSection(const PeImage& image, size_t section, uint64_t fileSize, uint64_t limit) {
    const PeSection& s = image.sections[section];
    SectionRoom room;
    // For example, a file of 0x10000 bytes with a section span of 0x1000, under a limit of
    // 0x12000, leaves others = 0xF000 and a room of 0x3000.
    uint64_t others = fileSize - SpanInFile(image, s, fileSize);
    uint64_t inFile = limit > others ? (limit - others) / image.fileAlignment * image.fileAlignment : 0;
    room.bytes = inFile;
    for (const PeSection& other : image.sections) {
        // A section starting 0x2000 above this one in memory then cuts the room to 0x2000 and
        // marks it as limited by the next section.
        if (other.virtualAddress > s.virtualAddress && other.virtualAddress - s.virtualAddress < room.bytes) {
            room.bytes = other.virtualAddress - s.virtualAddress;
            room.limitedByNextSection = true;
        }
    }
    return room;
}

std::vector<uint8_t> ReplaceSectionContents(const std::vector<uint8_t>& bytes, const PeImage& image, size_t section,
                                            uint32_t directory, const std::vector<uint8_t>& contents) {
    const PeSection& s = image.sections[section];
    // Everything from oldEnd onward is copied behind the new contents.
    const uint64_t oldEnd = s.rawOffset + SpanInFile(image, s, bytes.size());
    const uint32_t newRaw = static_cast<uint32_t>(AlignUp(contents.size(), image.fileAlignment));
    // The delta is negative when the section shrinks. An old span of 0x1000 replaced by 0x1400
    // padded bytes gives a delta of 0x400.
    const int64_t delta = static_cast<int64_t>(s.rawOffset + newRaw) - static_cast<int64_t>(oldEnd);

    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + s.rawOffset);
    out.insert(out.end(), contents.begin(), contents.end());
    out.resize(s.rawOffset + static_cast<size_t>(newRaw), 0);
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(oldEnd), bytes.end());

    uint64_t imageSize = 0;
    for (size_t i = 0; i < image.sections.size(); ++i) {
        const PeSection& other = image.sections[i];
        size_t header = image.sectionTable + kSectionHeaderSize * i;
        uint32_t span = SpanInMemory(other);
        // The rewritten section gets its exact contents size as VirtualSize and the padded size as
        // raw size. Sections whose data lay at or past oldEnd move by delta, and a rawOffset of 0
        // means there is no data to move.
        if (i == section) {
            SetLe32(out, header + 8, static_cast<uint32_t>(contents.size()));
            SetLe32(out, header + 16, newRaw);
            span = static_cast<uint32_t>(contents.size());
        } else if (other.rawOffset >= oldEnd && other.rawOffset != 0) {
            SetLe32(out, header + 20, static_cast<uint32_t>(other.rawOffset + delta));
        }
        imageSize = std::max<uint64_t>(imageSize, other.virtualAddress + AlignUp(span, image.sectionAlignment));
    }
    // SizeOfImage is written at offset 56 and SizeOfInitializedData read at offset 8, the same in
    // both formats.
    SetLe32(out, image.optionalHeader + 56, static_cast<uint32_t>(imageSize));
    if (s.characteristics & kInitialisedData) {
        uint32_t initialised = Le32At(out, image.optionalHeader + 8);
        // Unsigned arithmetic wraps modulo 2^32, so a shrinking section still yields the right
        // total.
        SetLe32(out, image.optionalHeader + 8, initialised + newRaw - s.rawSize);
    }
    SetLe32(out, image.optionalHeader + 64, 0);
    // Only the size changes, because the directory still points at the section's unchanged start.
    SetLe32(out, image.directoryAt[directory] + 4, static_cast<uint32_t>(contents.size()));

    // Debug entries name their data by file offset too.
    PeDirectoryEntry debug = image.Directory(kPeDebugDirectory);
    // Only a debug directory held in another section is patched. Its own file position shifts by
    // delta when that section's data moved.
    int holder = debug.size != 0 ? image.SectionHolding(debug.address) : -1;
    if (holder >= 0 && static_cast<size_t>(holder) != section) {
        const PeSection& h = image.sections[static_cast<size_t>(holder)];
        uint64_t at = static_cast<uint64_t>(h.rawOffset) + (debug.address - h.virtualAddress);
        if (h.rawOffset >= oldEnd) at += delta;
        for (uint32_t done = 0; done + kDebugEntrySize <= debug.size; done += kDebugEntrySize) {
            // Each 28-byte debug entry holds its PointerToRawData at offset 24. Pointers into the
            // moved data follow it by delta.
            uint64_t field = at + done + 24;
            if (field + 4 > out.size()) break;
            uint32_t pointer = Le32At(out, static_cast<size_t>(field));
            if (pointer >= oldEnd) SetLe32(out, static_cast<size_t>(field), static_cast<uint32_t>(pointer + delta));
        }
    }
    return out;
}

void PeChecksum::Add(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    // When the bytes fed so far have an odd count, this piece's first byte completes the word
    // whose low byte was held back.
    if (count > 0 && (length_ & 1)) {
        sum_ += static_cast<uint64_t>(pendingLow_) | static_cast<uint64_t>(bytes[0]) << 8;
        i = 1;
    }
    // Sixteen-bit words add up in 64 bits without a carry for far more than
    // any file holds; the carries fold in at the end.
    for (; i + 1 < count; i += 2) sum_ += static_cast<uint64_t>(bytes[i]) | static_cast<uint64_t>(bytes[i + 1]) << 8;
    // A trailing odd byte is held as the low byte of the next word.
    if (i < count) pendingLow_ = bytes[i];
    length_ += count;
}

uint32_t PeChecksum::Finish() const {
    uint64_t sum = sum_;
    // A final odd byte counts as a word with a zero high byte. Folding the carries back in turns
    // 0x1FFFF into 0x10000 and then 0x0001, before the file length is added.
    if (length_ & 1) sum += pendingLow_;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + length_);
}
