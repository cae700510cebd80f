// Small Windows files made in the tests: icon files with PNG and bitmap
// images, and program images with a resource section where a test wants it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo_test {

using FixtureBytes = std::vector<uint8_t>;

// A PNG of side x side pixels in RGBA, one colour, stored without compression
// (a valid file that any PNG reader takes).
FixtureBytes PngImage(uint32_t side, uint32_t rgba = 0x3366CCFF);
// An icon bitmap: BITMAPINFOHEADER, a palette for 1 to 8 bits, the colour
// rows and the mask rows; `extra` bytes of zeros behind it.
FixtureBytes BitmapImage(uint32_t side, uint16_t bits, size_t extra = 0);
// An .ico file of these images (the directory's sizes taken from each).
FixtureBytes IcoFile(const std::vector<FixtureBytes>& images);

// One resource of a fixture image, by number.
struct FixtureResource {
    uint16_t type, name, language;
    FixtureBytes bytes;
};

// The bytes of a resource section holding `resources` (sorted by type,
// name, language) at `rva`.
FixtureBytes ResourceSection(const std::vector<FixtureResource>& resources, uint32_t rva);

// A PE32+ image: headers, .text, .rsrc, and when `relocAfter` a .reloc
// section behind the resources in the file and in memory, which starts
// `rsrcSpan` bytes after the resources' address. File alignment 0x200,
// section alignment 0x1000.
struct FixtureImage {
    std::vector<FixtureResource> resources;
    bool relocAfter = true;
    uint32_t rsrcSpan = 0x1000;
    bool signedTable = false;       // a certificate table entry
    bool importIntoRsrc = false;    // the import directory points into .rsrc
    uint32_t resourceOffset = 0;    // the resource directory this far into .rsrc
    bool record = false;            // a .kivo section behind the others: a setup record
                                    // that no setup was built from
    size_t textSize = 0x100;        // bytes of .text (makes a large stub)
};
FixtureBytes MakeImage(const FixtureImage& fixture);

// The raw bytes of a named section, or empty.
FixtureBytes SectionBytes(const FixtureBytes& image, const std::string& name);

}  // namespace kivo_test
