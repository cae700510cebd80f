/*
 * Builds the byte images the identity tests need: PNG and DIB icon images, an ICO file gathering
 * them, a three-level PE resource directory, and a small 64-bit PE image with .text, .rsrc and
 * optional .reloc and marker sections. SectionBytes reads a named section's raw bytes back out.
 * IcoFile takes each image's side and bit depth from that image's own header, so it expects images
 * from PngImage or BitmapImage. MakeImage builds the resource tree for the RVA where the tree will
 * sit, so its data entries point at real addresses.
 */
#include "identity_fixtures.h"

#include <algorithm>
#include <map>

namespace kivo_test {

namespace {

void Put16(FixtureBytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(FixtureBytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutBe32(FixtureBytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
void Set32(FixtureBytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Set16(FixtureBytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Bitwise reflected CRC-32 with polynomial 0xEDB88320, as PNG chunks carry it. 0 - (crc & 1) is
// all ones only when the low bit is set, so the polynomial is XORed in only then.
uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The length counts only the data, while the CRC covers the type and the data but not the length.
void Chunk(FixtureBytes& png, const char* type, const FixtureBytes& data) {
    PutBe32(png, static_cast<uint32_t>(data.size()));
    FixtureBytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBe32(png, Crc32(body.data(), body.size()));
}

// Rounds v up to a multiple of a, so Align(0x201, 0x200) is 0x400. a must not be 0.
uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

}  // namespace

// Builds a square image whose every pixel is rgba written big-endian. Each row is filter byte 0
// and then four bytes per pixel, so side 2 gives 2 × (1 + 8) = 18 raw bytes.
FixtureBytes PngImage(uint32_t side, uint32_t rgba) {
    FixtureBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    FixtureBytes header;
    PutBe32(header, side);
    PutBe32(header, side);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    Chunk(png, "IHDR", header);
    FixtureBytes raw;
    for (uint32_t y = 0; y < side; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < side; ++x) PutBe32(raw, rgba);
    }
    // A zlib stream of stored blocks.
    FixtureBytes z = {0x78, 0x01};
    // A stored block holds at most 65535 bytes. Side 128 gives 128 × 513 = 65664 raw bytes, split
    // into 65535 + 129, and only the last block is marked final. The at == 0 test gives side 0 one
    // empty final block.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        // In the block header byte, bit 0 marks the final block and type bits 00 mean stored. LEN
        // and its ones' complement NLEN follow.
        z.push_back(at + n >= raw.size() ? 1 : 0);
        Put16(z, static_cast<uint32_t>(n));
        Put16(z, static_cast<uint32_t>(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        if (raw.empty()) break;
    }
    // The zlib trailer is the Adler-32 of the raw bytes, stored big-endian with the b sum in the
    // high half.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, b << 16 | a);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

// Builds an icon-style DIB. The 40-byte header gives a height of twice the side, which covers the
// colour rows and the 1-bit mask after them. Below 9 bits a grey palette of 1 << bits entries
// follows, and every row is padded to 4 bytes. Side 16 at 4 bits gives 8 × 16 = 128 colour bytes
// and 4 × 16 = 64 mask bytes. extra adds zeros after the mask.
FixtureBytes BitmapImage(uint32_t side, uint16_t bits, size_t extra) {
    FixtureBytes b;
    Put32(b, 40);
    Put32(b, side);
    Put32(b, side * 2);
    Put16(b, 1);
    Put16(b, bits);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    if (bits <= 8) {
        for (uint32_t i = 0; i < (1u << bits); ++i) Put32(b, i * 0x010101u);
    }
    size_t colour = (side * bits + 31) / 32 * 4 * side;
    size_t mask = (side + 31) / 32 * 4 * side;
    for (size_t i = 0; i < colour; ++i) b.push_back(static_cast<uint8_t>(i * 7));
    b.insert(b.end(), mask + extra, 0);
    return b;
}

// A six-byte header (reserved 0, type 1, count) comes first, then 16 bytes per image. The first
// image therefore starts at 6 + 16 × count, which is 38 for two images.
FixtureBytes IcoFile(const std::vector<FixtureBytes>& images) {
    FixtureBytes ico;
    Put16(ico, 0);
    Put16(ico, 1);
    Put16(ico, static_cast<uint32_t>(images.size()));
    uint32_t at = static_cast<uint32_t>(6 + 16 * images.size());
    for (const FixtureBytes& image : images) {
        // An image counts as PNG by its signature letters, and its side is the big-endian IHDR
        // width at bytes 16..19. A DIB's width is at byte 4 and its bit count at byte 14.
        bool png = image.size() > 8 && image[1] == 'P' && image[2] == 'N';
        uint32_t side = png ? (image[16] << 24 | image[17] << 16 | image[18] << 8 | image[19])
                            : (image[4] | image[5] << 8);
        uint32_t bits = png ? 32 : (image[14] | image[15] << 8);
        // A side of 256 or more is written as 0. The colour count is 1 << bits only below 8 bits,
        // so 4 bits gives 16 and 8 bits gives 0.
        ico.push_back(static_cast<uint8_t>(side >= 256 ? 0 : side));
        ico.push_back(static_cast<uint8_t>(side >= 256 ? 0 : side));
        ico.push_back(static_cast<uint8_t>(bits < 8 ? 1u << bits : 0));
        ico.push_back(0);
        Put16(ico, 1);
        Put16(ico, bits);
        Put32(ico, static_cast<uint32_t>(image.size()));
        Put32(ico, at);
        at += static_cast<uint32_t>(image.size());
    }
    for (const FixtureBytes& image : images) ico.insert(ico.end(), image.begin(), image.end());
    return ico;
}

// Builds type, name and language levels, and std::map keeps the type and name IDs ascending. Each
// table is a 16-byte header plus 8 bytes per entry, with ID entries only. Subdirectory offsets
// carry the 0x80000000 bit, leaves point at 16-byte data entries, and the data follows at 8-byte
// alignment.
FixtureBytes ResourceSection(const std::vector<FixtureResource>& resources, uint32_t rva) {
    std::map<uint16_t, std::map<uint16_t, std::vector<const FixtureResource*>>> tree;
    for (const FixtureResource& r : resources) tree[r.type][r.name].push_back(&r);
    auto table = [](FixtureBytes& out, size_t ids) {
        for (int i = 0; i < 3; ++i) Put32(out, 0);
        Put16(out, 0);
        Put16(out, static_cast<uint32_t>(ids));
    };
    // Sizes first: root, type tables, name tables, data entries.
    size_t at = 16 + 8 * tree.size();
    // Offsets are worked out in the same order the tables are written below. With one resource,
    // the root spans 0..24, the type table 24..48, the name table 48..72 and the data entry
    // 72..88. The data then sits at Align(88, 8) = 88 and is recorded as rva + 88.
    std::vector<size_t> typeTables, nameTables;
    for (auto& type : tree) {
        typeTables.push_back(at);
        at += 16 + 8 * type.second.size();
    }
    for (auto& type : tree) {
        for (auto& name : type.second) {
            nameTables.push_back(at);
            at += 16 + 8 * name.second.size();
        }
    }
    size_t entries = at;
    at += 16 * resources.size();
    FixtureBytes out;
    table(out, tree.size());
    size_t t = 0;
    for (auto& type : tree) {
        Put32(out, type.first);
        Put32(out, static_cast<uint32_t>(typeTables[t++]) | 0x80000000u);
    }
    size_t n = 0;
    for (auto& type : tree) {
        table(out, type.second.size());
        for (auto& name : type.second) {
            Put32(out, name.first);
            Put32(out, static_cast<uint32_t>(nameTables[n++]) | 0x80000000u);
        }
    }
    size_t e = entries;
    std::vector<const FixtureResource*> order;
    for (auto& type : tree) {
        for (auto& name : type.second) {
            table(out, name.second.size());
            for (const FixtureResource* r : name.second) {
                Put32(out, r->language);
                Put32(out, static_cast<uint32_t>(e));
                e += 16;
                order.push_back(r);
            }
        }
    }
    size_t data = Align(static_cast<uint32_t>(at), 8);
    for (const FixtureResource* r : order) {
        Put32(out, static_cast<uint32_t>(rva + data));
        Put32(out, static_cast<uint32_t>(r->bytes.size()));
        Put32(out, 0);
        Put32(out, 0);
        data = Align(static_cast<uint32_t>(data + r->bytes.size()), 8);
    }
    for (const FixtureResource* r : order) {
        out.resize(Align(static_cast<uint32_t>(out.size()), 8), 0);
        out.insert(out.end(), r->bytes.begin(), r->bytes.end());
    }
    return out;
}

// The headers fill 0x400 bytes, and each section follows at the current file end, padded to 0x200.
// .text sits at RVA 0x1000, filled with 0xCC. .rsrc sits at 0x1000 + Align(textSize, 0x1000), so
// textSize 0x1800 puts it at 0x3000. The .reloc and marker sections are placed from rsrcSpan, not
// from the built size of .rsrc.
FixtureBytes MakeImage(const FixtureImage& f) {
    const uint32_t fileAlign = 0x200, sectionAlign = 0x1000;
    const uint32_t textSize = static_cast<uint32_t>(f.textSize);
    const uint32_t rsrcVa = 0x1000 + Align(textSize, sectionAlign);
    FixtureBytes rsrc(f.resourceOffset, 0);
    FixtureBytes tree = ResourceSection(f.resources, rsrcVa + f.resourceOffset);
    rsrc.insert(rsrc.end(), tree.begin(), tree.end());
    FixtureBytes reloc;
    // Builds one base-relocation block: page 0x1000, block size 12, one entry with its type in the
    // top four bits and offset 0x010, then a zero pad entry.
    Put32(reloc, 0x1000);
    Put32(reloc, 12);
    Put16(reloc, 0xA010);
    Put16(reloc, 0);

    struct Section {
        const char* name;
        uint32_t va, vs, characteristics;
        FixtureBytes bytes;
    };
    std::vector<Section> sections = {{".text", 0x1000, textSize, 0x60000020, FixtureBytes(textSize, 0xCC)},
                                     {".rsrc", rsrcVa, static_cast<uint32_t>(rsrc.size()), 0x40000040, rsrc}};
    if (f.relocAfter) sections.push_back({".reloc", rsrcVa + f.rsrcSpan, 12, 0x42000040, reloc});
    if (f.record) {
        FixtureBytes record = {'K', 'i', 'v', 'o', 'S', 'F', 'X', 0x1A};
        record.resize(32, 0);
        sections.push_back({".kivo", rsrcVa + f.rsrcSpan + sectionAlign, 32, 0xC0000040, record});
    }

    FixtureBytes b(0x400, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Set32(b, 0x3C, 0x40);
    b[0x40] = 'P';
    b[0x41] = 'E';
    Set16(b, 0x44, 0x8664);
    Set16(b, 0x46, static_cast<uint32_t>(sections.size()));
    Set16(b, 0x54, 240);
    Set16(b, 0x56, 0x22);
    const size_t opt = 0x58;
    // This is a PE32+ optional header. The 8-byte image base at opt + 24 reads 0x140000000 across
    // its two halves.
    Set16(b, opt, 0x20B);
    Set32(b, opt + 16, 0x1000);
    Set32(b, opt + 20, 0x1000);
    Set32(b, opt + 24, 0x40000000);
    Set32(b, opt + 28, 1);
    Set32(b, opt + 32, sectionAlign);
    Set32(b, opt + 36, fileAlign);
    Set16(b, opt + 40, 4);
    Set16(b, opt + 48, 5);
    Set16(b, opt + 50, 2);
    Set32(b, opt + 60, 0x400);
    Set16(b, opt + 68, 2);
    Set16(b, opt + 70, 0x160);
    Set32(b, opt + 72, 0x200000);
    Set32(b, opt + 80, 0x1000);
    Set32(b, opt + 88, 0x100000);
    Set32(b, opt + 96, 0x1000);
    Set32(b, opt + 108, 16);
    const size_t dirs = opt + 112;
    uint32_t imageEnd = 0, initialised = 0;
    size_t header = opt + 240;
    for (const Section& s : sections) {
        uint32_t raw = Align(static_cast<uint32_t>(s.bytes.size()), fileAlign);
        uint32_t offset = static_cast<uint32_t>(b.size());
        for (size_t i = 0; i < 8 && s.name[i]; ++i) b[header + i] = static_cast<uint8_t>(s.name[i]);
        Set32(b, header + 8, s.vs);
        Set32(b, header + 12, s.va);
        Set32(b, header + 16, raw);
        Set32(b, header + 20, offset);
        Set32(b, header + 36, s.characteristics);
        header += 40;
        b.insert(b.end(), s.bytes.begin(), s.bytes.end());
        b.resize(offset + raw, 0);
        // SizeOfImage is the highest section end rounded up to 0x1000. The initialised size sums
        // the raw sizes of the sections that carry the 0x40 flag.
        imageEnd = std::max(imageEnd, Align(s.va + s.vs, sectionAlign));
        if (s.characteristics & 0x40) initialised += raw;
        if (std::string(s.name) == ".reloc") {
            Set32(b, dirs + 8 * 5, s.va);
            Set32(b, dirs + 8 * 5 + 4, 12);
        }
    }
    Set32(b, opt + 4, 0x200);
    Set32(b, opt + 8, initialised);
    Set32(b, opt + 56, imageEnd);
    Set32(b, dirs + 8 * 2, rsrcVa + f.resourceOffset);
    Set32(b, dirs + 8 * 2 + 4, static_cast<uint32_t>(tree.size()));
    // The certificate directory holds a file offset, not an RVA. Here that offset is the image's
    // end, so its 16 bytes lie past the bytes returned.
    if (f.signedTable) {
        Set32(b, dirs + 8 * 4, static_cast<uint32_t>(b.size()));
        Set32(b, dirs + 8 * 4 + 4, 16);
    }
    if (f.importIntoRsrc) {
        Set32(b, dirs + 8 * 1, rsrcVa + 8);
        Set32(b, dirs + 8 * 1 + 4, 20);
    }
    return b;
}

// Locates the section table from the count at 0x46 and the optional header size at 0x54, which
// assumes e_lfanew is 0x40 as MakeImage writes it. Names compare up to their first NUL. The result
// includes the file-alignment padding, and an unknown name gives an empty result.
FixtureBytes SectionBytes(const FixtureBytes& image, const std::string& name) {
    size_t opt = 0x58;
    size_t count = image[0x46] | image[0x47] << 8;
    size_t table = opt + (image[0x54] | image[0x55] << 8);
    for (size_t i = 0; i < count; ++i) {
        size_t at = table + 40 * i;
        std::string found(reinterpret_cast<const char*>(&image[at]), 8);
        if (found.c_str() != name) continue;
        uint32_t raw = image[at + 16] | image[at + 17] << 8 | image[at + 18] << 16 | image[at + 19] << 24;
        uint32_t offset = image[at + 20] | image[at + 21] << 8 | image[at + 22] << 16 | image[at + 23] << 24;
        return FixtureBytes(image.begin() + offset, image.begin() + offset + raw);
    }
    return {};
}

}  // namespace kivo_test
