/*
 * Splits an icon file into its images and builds or reads the group directory that names them by
 * id. ReadIconFile checks the 6-byte header, walks the 16-byte directory entries and copies each
 * image's bytes. It tries each image as PNG first, then as a bitmap, and rejects any side outside
 * 1 to 256. IconGroup writes the same directory with 14-byte entries that end in a 16-bit id
 * rather than an offset. IconGroupIds reads those ids back in entry order.
 */
#include "create/icon_file.h"

#include "create/le_bytes.h"

namespace {

const size_t kFileHeader = 6;
const size_t kFileEntry = 16;
const size_t kGroupEntry = 14;
const uint16_t kIconType = 1;
const uint16_t kCursorType = 2;
const uint32_t kMaxSide = 256;

uint32_t Be32At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

bool ReadPng(IconImage& image) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::vector<uint8_t>& b = image.bytes;
    // 33 bytes is the 8-byte signature plus the whole IHDR chunk: 4 length, 4 type, 13 data and 4
    // CRC.
    if (b.size() < 33) return false;
    for (size_t i = 0; i < 8; ++i) {
        if (b[i] != signature[i]) return false;
    }
    if (Be32At(b, 8) != 13 || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') return false;
    image.png = true;
    image.width = Be32At(b, 16);
    image.height = Be32At(b, 20);
    uint32_t depth = b[24];
    // Samples per pixel for each PNG colour type: grey, -, RGB, palette,
    // grey and alpha, -, RGB and alpha.
    static const uint8_t samples[7] = {1, 0, 3, 1, 2, 0, 4};
    // The table's zeros mark colour types PNG does not define, and the first test keeps the index
    // inside the table.
    if (b[25] > 6 || samples[b[25]] == 0 || depth == 0 || depth > 16) return false;
    // For example, colour type 6 with depth 8 gives 4 * 8 = 32 bits.
    image.bitCount = static_cast<uint16_t>(samples[b[25]] * depth);
    image.planes = 1;
    return true;
}

// A BITMAPINFOHEADER with the colour image and the mask below it, which
// together are twice the icon's height.
bool ReadBitmap(IconImage& image) {
    const std::vector<uint8_t>& b = image.bytes;
    if (b.size() < 40) return false;
    uint32_t headerSize = Le32At(b, 0);
    int32_t width = static_cast<int32_t>(Le32At(b, 4));
    int32_t height = static_cast<int32_t>(Le32At(b, 8));
    uint16_t planes = Le16At(b, 12);
    uint16_t bits = Le16At(b, 14);
    uint32_t compression = Le32At(b, 16);
    uint32_t coloursUsed = Le32At(b, 32);
    if (headerSize < 40 || headerSize > b.size() || planes != 1 || compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (width <= 0 || height <= 0 || height % 2 != 0) return false;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height / 2);
    // Returning true leaves bitCount unset, but the caller's size check then reports kBadSize
    // rather than kUnknownImage.
    if (image.width > kMaxSide || image.height > kMaxSide) return true;  // said as a size problem
    // With no count given, a bitmap of 8 or fewer bits gets a full palette: 4 bits gives 16
    // entries, and 24 bits gives none.
    uint64_t palette = coloursUsed != 0 ? coloursUsed : (bits <= 8 ? 1u << bits : 0);
    if (bits <= 8 && palette > (1u << bits)) return false;
    // Rows are padded to 4 bytes. A 16-wide 4-bit image gives (64 + 31) / 32 * 4 = 8 bytes, and
    // its 1-bit mask row (16 + 31) / 32 * 4 = 4 bytes.
    uint64_t colourRow = (static_cast<uint64_t>(image.width) * bits + 31) / 32 * 4;
    uint64_t maskRow = (image.width + 31) / 32 * 4;
    // For a 16x16 4-bit bitmap with a 40-byte header: 40 + 4 * 16 + (8 + 4) * 16 = 296 bytes.
    uint64_t needed = headerSize + 4 * palette + (colourRow + maskRow) * image.height;
    if (needed > b.size()) return false;
    image.bitCount = bits;
    image.planes = planes;
    return true;
}

}  // namespace

IconFileResult ReadIconFile(const std::vector<uint8_t>& bytes, std::vector<IconImage>& images) {
    IconFileResult result;
    images.clear();
    if (bytes.size() < kFileHeader || Le16At(bytes, 0) != 0) {
        result.problem = IconProblem::kNotIcon;
        return result;
    }
    uint16_t type = Le16At(bytes, 2);
    // Cursors are tested first so they get their own problem instead of kNotIcon.
    if (type == kCursorType || type != kIconType) {
        result.problem = type == kCursorType ? IconProblem::kCursor : IconProblem::kNotIcon;
        return result;
    }
    size_t count = Le16At(bytes, 4);
    if (count == 0) {
        result.problem = IconProblem::kNoImages;
        return result;
    }
    // The whole directory must lie inside the file before any entry is read.
    if (kFileHeader + kFileEntry * count > bytes.size()) {
        result.problem = IconProblem::kNotIcon;
        return result;
    }
    for (size_t i = 0; i < count; ++i) {
        size_t entry = kFileHeader + kFileEntry * i;
        uint64_t size = Le32At(bytes, entry + 8);
        uint64_t at = Le32At(bytes, entry + 12);
        result.image = i;
        // Both values come from 32-bit fields, so their sum in 64 bits cannot wrap.
        if (size == 0 || at + size > bytes.size()) {
            result.problem = IconProblem::kOutside;
            return result;
        }
        IconImage image;
        image.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        // ReadPng sets png once the signature and IHDR match, so a PNG with a bad colour type or
        // depth is not tried again as a bitmap.
        if (!ReadPng(image) && (image.png || !ReadBitmap(image))) {
            result.problem = IconProblem::kUnknownImage;
            return result;
        }
        if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
            result.problem = IconProblem::kBadSize;
            return result;
        }
        images.push_back(std::move(image));
    }
    // On failure, image holds the index of the bad entry; on success it goes back to 0.
    result.image = 0;
    return result;
}

std::vector<uint8_t> IconGroup(const std::vector<const IconImage*>& images, const std::vector<uint16_t>& ids) {
    std::vector<uint8_t> out;
    AppendLe16(out, 0);
    AppendLe16(out, kIconType);
    AppendLe16(out, static_cast<uint32_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = *images[i];
        // 256 pixels do not fit in the byte: 0 stands for them.
        out.push_back(static_cast<uint8_t>(image.width == kMaxSide ? 0 : image.width));
        out.push_back(static_cast<uint8_t>(image.height == kMaxSide ? 0 : image.height));
        uint32_t bits = static_cast<uint32_t>(image.bitCount) * image.planes;
        // The colour count byte is 2^bits below 8 bits (4 bits gives 16) and 0 from 8 bits up.
        out.push_back(static_cast<uint8_t>(bits < 8 ? 1u << bits : 0));
        out.push_back(0);
        AppendLe16(out, image.planes);
        AppendLe16(out, image.bitCount);
        AppendLe32(out, static_cast<uint32_t>(image.bytes.size()));
        // ids is read by the same index as images, so it needs at least as many entries.
        AppendLe16(out, ids[i]);
    }
    return out;
}

std::vector<uint16_t> IconGroupIds(const std::vector<uint8_t>& group) {
    std::vector<uint16_t> ids;
    if (group.size() < kFileHeader || Le16At(group, 2) != kIconType) return ids;
    size_t count = Le16At(group, 4);
    if (kFileHeader + kGroupEntry * count > group.size()) return ids;
    // Each id sits in the last 2 bytes of its 14-byte entry, at offset 12.
    for (size_t i = 0; i < count; ++i) ids.push_back(Le16At(group, kFileHeader + kGroupEntry * i + 12));
    return ids;
}
