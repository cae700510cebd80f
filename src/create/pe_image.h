// A Windows program's headers as `build` needs them: where its sections
// lie in the file and in memory, its data directories, and its checksum.
// The image is a byte vector (a stub is a few tens of kilobytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class PeProblem : uint8_t {
    kNone,
    kNotPe,             // no "MZ", no "PE\0\0" where it points, or headers cut short
    kUnknownFormat,     // the optional header is neither PE32 nor PE32+
    kBadSections,       // a section's raw data lies outside the file, off its alignment, or on another's
    kNoResources,       // no resource directory
    kSharedResources,   // the resource directory does not fill a section of its own
    kDamagedResources,  // the resource tree points outside its section or is cut short
    kSigned,            // it carries a certificate table, which any change would invalidate
};

struct PeSection {
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
    uint32_t characteristics = 0;
};

struct PeDirectoryEntry {
    uint32_t address = 0;  // an RVA; a file offset for the certificate table
    uint32_t size = 0;
};

enum PeDirectoryIndex : uint32_t {
    kPeResourceDirectory = 2,
    kPeCertificateTable = 4,
    kPeDebugDirectory = 6,
};

class PeImage {
public:
    PeProblem Parse(const std::vector<uint8_t>& bytes);

    PeDirectoryEntry Directory(uint32_t index) const;
    // The section whose memory holds `rva`, or -1.
    int SectionHolding(uint32_t rva) const;
    // Where the sections' raw data ends (at least the headers' end).
    uint64_t RawEnd() const;

    size_t optionalHeader = 0;  // file offset of the optional header
    size_t sectionTable = 0;    // file offset of the first section header
    uint32_t fileAlignment = 0;
    uint32_t sectionAlignment = 0;
    uint32_t headersSize = 0;
    std::vector<PeSection> sections;
    std::vector<PeDirectoryEntry> directories;
    std::vector<size_t> directoryAt;  // file offset of each directory entry
};

// Where the checksum field of a program's optional header is, or 0 when the
// bytes have no optional header that holds one (not a real image).
size_t PeChecksumOffset(const std::vector<uint8_t>& bytes);

// How many bytes a section's contents may take when it is rewritten in
// place: as far as the next section in memory, and no further in the file
// than `limit` once the raw data behind it has moved along.
struct SectionRoom {
    uint64_t bytes = 0;
    bool limitedByNextSection = false;  // else by `limit`
};
SectionRoom RoomForSection(const PeImage& image, size_t section, uint64_t fileSize, uint64_t limit);

// The image with one section's contents replaced, which must fit the room
// above: the section keeps its address, the raw data behind it in the file
// moves by whole file-alignment steps, and the section sizes, the size of
// the image and of its initialised data, the data directory `directory`
// (which points at the section's start) and the debug directory's file
// offsets follow. The checksum is zeroed: it covers the whole setup file,
// which is not known yet.
std::vector<uint8_t> ReplaceSectionContents(const std::vector<uint8_t>& bytes, const PeImage& image, size_t section,
                                            uint32_t directory, const std::vector<uint8_t>& contents);

// The checksum of the optional header over a whole file, fed in pieces of
// any size. The checksum field itself must be fed as zeros.
class PeChecksum {
public:
    void Add(const uint8_t* bytes, size_t count);
    uint32_t Finish() const;

private:
    uint64_t sum_ = 0;
    uint64_t length_ = 0;
    uint8_t pendingLow_ = 0;  // the first byte of a word split between pieces
};
