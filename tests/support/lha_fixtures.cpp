// Hand-made LHA entries, settings blocks and SFX images for the tests.
#include "lha_fixtures.h"

#include <stdexcept>

namespace kivo_test {

namespace {

// Little-endian, low byte first, and bits above 16 are dropped: 0x1234 gives 34 12.
void Put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half first, so 0x11223344 gives 44 33 22 11.
void Put32(Bytes& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Overwrites two bytes in place, so out must already hold at least at + 2 bytes.
void Set16(Bytes& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Two bytes per code unit, with no byte-order mark and no terminator.
Bytes Utf16Le(const std::u16string& text) {
    Bytes out;
    for (char16_t unit : text) Put16(out, unit);
    return out;
}

// A size counts the type byte, the data and the two-byte size of the next extension, so two bytes
// of data give 5.
uint16_t DeclaredSize(const LhaExtension& ext) {
    return ext.declaredSize ? *ext.declaredSize : static_cast<uint16_t>(ext.data.size() + 3);
}

// The chain as stored after the first size field: each extension's type and
// data followed by the size of the next one (0 after the last).
Bytes ChainBody(const std::vector<LhaExtension>& chain) {
    // A declaredSize forced on extension i + 1 is written after extension i, so a wrong size lands
    // in the trailer of the extension before it.
    Bytes out;
    for (size_t i = 0; i < chain.size(); ++i) {
        out.push_back(chain[i].type);
        out.insert(out.end(), chain[i].data.begin(), chain[i].data.end());
        Put16(out, i + 1 < chain.size() ? DeclaredSize(chain[i + 1]) : 0);
    }
    return out;
}

// An empty chain gives 0, the value that tells a reader no extension follows.
uint16_t FirstSize(const std::vector<LhaExtension>& chain) {
    return chain.empty() ? 0 : DeclaredSize(chain.front());
}

// Where the data of the header-CRC extension lands in the header, so that it
// can be filled in once the rest is final. chainAt is the offset of the
// first extension's type byte.
size_t ExtensionDataOffset(const std::vector<LhaExtension>& chain, size_t chainAt, size_t index) {
    // Each earlier extension takes its type byte, its real data and two size bytes; a forced
    // declaredSize does not move anything. With chainAt 26 and 2 bytes of data in the first, index
    // 1 gives 26 + 5 + 1 = 32.
    size_t at = chainAt;
    for (size_t i = 0; i < index; ++i) at += 1 + chain[i].data.size() + 2;
    return at + 1;
}

}  // namespace

// No range checks: a field too wide for its bits spills into the next one. For 2001-09-09 01:46:40
// the fields are 21, 9, 9, 1, 46 and 20 (40 / 2).
uint32_t MakeDosTime(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
           (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
           (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
}

LhaHeaderBuilder& LhaHeaderBuilder::Level(uint8_t level) { level_ = level; return *this; }

LhaHeaderBuilder& LhaHeaderBuilder::Method(const std::string& id) {
    // The header stores the method as five bytes with no length, so any other length would shift
    // every field after it.
    if (id.size() != 5) throw std::invalid_argument("a method id has 5 characters: " + id);
    method_ = id;
    return *this;
}

LhaHeaderBuilder& LhaHeaderBuilder::Path(const std::string& path) { path_ = path; return *this; }
LhaHeaderBuilder& LhaHeaderBuilder::BaseName(const std::string& bytes) { baseName_ = bytes; return *this; }

// Order matters: a Method() call made after this one replaces -lh0-, and this call replaces any
// method set before it.
LhaHeaderBuilder& LhaHeaderBuilder::StoredData(const Bytes& original) {
    data_ = original;
    method_ = "-lh0-";
    return *this;
}

// With data_ cleared, the sizes default to 0 and the CRC to that of no bytes; a later Data() or
// StoredData() puts data back.
LhaHeaderBuilder& LhaHeaderBuilder::Directory() {
    data_.clear();
    method_ = "-lhd-";
    attribute_ = 0x10;
    return *this;
}

LhaHeaderBuilder& LhaHeaderBuilder::Data(const Bytes& packed) { data_ = packed; return *this; }
LhaHeaderBuilder& LhaHeaderBuilder::OriginalSize(uint32_t size) { originalSize_ = size; return *this; }
LhaHeaderBuilder& LhaHeaderBuilder::CompressedSizeField(uint32_t size) { compressedSizeField_ = size; return *this; }
LhaHeaderBuilder& LhaHeaderBuilder::Crc(uint16_t crc) { crc_ = crc; return *this; }
LhaHeaderBuilder& LhaHeaderBuilder::RawTime(uint32_t value) { rawTime_ = value; return *this; }
LhaHeaderBuilder& LhaHeaderBuilder::Attribute(uint8_t attribute) { attribute_ = attribute; return *this; }
LhaHeaderBuilder& LhaHeaderBuilder::OsId(uint8_t osId) { osId_ = osId; return *this; }
LhaHeaderBuilder& LhaHeaderBuilder::Checksum(uint8_t checksum) { checksum_ = checksum; return *this; }
LhaHeaderBuilder& LhaHeaderBuilder::HeaderLength(uint16_t length) { headerLength_ = length; return *this; }
LhaHeaderBuilder& LhaHeaderBuilder::Padding(size_t bytes) { padding_ = bytes; return *this; }

LhaHeaderBuilder& LhaHeaderBuilder::Tail(int r) {
    // Only the floor is checked here; the stricter level-1 floor of 22 is checked in Header().
    if (r < 20) throw std::invalid_argument("a tail shorter than 20 bytes would overlap the name");
    tail_ = r;
    return *this;
}

LhaHeaderBuilder& LhaHeaderBuilder::Extension(uint8_t type, const Bytes& data, std::optional<uint16_t> declaredSize) {
    extensions_.push_back(LhaExtension{type, data, declaredSize});
    return *this;
}

// The two zero bytes are a placeholder that Header() overwrites; the index is into extensions_
// alone and is shifted later past the path extensions.
LhaHeaderBuilder& LhaHeaderBuilder::HeaderCrcExtension() {
    extensions_.push_back(LhaExtension{0x00, Bytes{0, 0}, std::nullopt});
    headerCrcIndexes_.push_back(extensions_.size() - 1);
    return *this;
}

LhaHeaderBuilder& LhaHeaderBuilder::NameExtension(const std::string& bytes) { return Extension(0x01, ToBytes(bytes)); }
LhaHeaderBuilder& LhaHeaderBuilder::DirExtension(const std::string& bytes) { return Extension(0x02, ToBytes(bytes)); }

LhaHeaderBuilder& LhaHeaderBuilder::AttributeExtension(uint16_t attribute) {
    Bytes data;
    Put16(data, attribute);
    return Extension(0x40, data);
}

// Each time takes 8 bytes, low 32 bits first, so the data is 24 bytes.
LhaHeaderBuilder& LhaHeaderBuilder::WindowsTimesExtension(uint64_t created, uint64_t modified, uint64_t accessed) {
    Bytes data;
    for (uint64_t value : {created, modified, accessed}) {
        Put32(data, static_cast<uint32_t>(value));
        Put32(data, static_cast<uint32_t>(value >> 32));
    }
    return Extension(0x41, data);
}

LhaHeaderBuilder& LhaHeaderBuilder::Utf16NameExtension(const std::u16string& name) { return Extension(0x44, Utf16Le(name)); }
LhaHeaderBuilder& LhaHeaderBuilder::Utf16DirExtension(const std::u16string& dir) { return Extension(0x45, Utf16Le(dir)); }

LhaHeaderBuilder& LhaHeaderBuilder::CodePageExtension(uint32_t codePage) {
    Bytes data;
    Put32(data, codePage);
    return Extension(0x46, data);
}

// The name parts that Path() asks for, as LHA programs store them.
void LhaHeaderBuilder::SplitPath(std::string* baseName, std::vector<LhaExtension>* chain) const {
    // Without Path() nothing is added, and the base name stays empty unless BaseName() sets it.
    if (!path_) return;
    const std::string& path = *path_;
    if (level_ == 0) {
        std::string name = path;
        for (char& c : name)
            if (c == '/') c = '\\';
        *baseName = name;
        return;
    }
    // The folder part keeps its trailing slash, which becomes the closing 0xFF: "a/b/c.txt" gives
    // folders "a\xFFb\xFF" and file "c.txt", while "d/" gives an empty file name.
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : dir)
        if (c == '/') c = '\xFF';
    // At level 2 the 0x01 name comes before the 0x02 folders, and an empty file name adds no 0x01;
    // any other level except 0 puts the file name in the base header.
    if (level_ == 2) {
        if (!file.empty()) chain->push_back(LhaExtension{0x01, ToBytes(file), std::nullopt});
    } else {
        *baseName = file;
    }
    if (!dir.empty()) chain->push_back(LhaExtension{0x02, ToBytes(dir), std::nullopt});
}

Bytes LhaHeaderBuilder::Header() const {
    std::string baseName;
    std::vector<LhaExtension> chain;
    SplitPath(&baseName, &chain);
    // autoCount lets the header-CRC indexes, counted in extensions_ alone, find their place after
    // the path extensions.
    const size_t autoCount = chain.size();
    chain.insert(chain.end(), extensions_.begin(), extensions_.end());
    if (baseName_) baseName = *baseName_;

    const uint16_t crc = crc_ ? *crc_ : Crc16Arc(data_);
    const uint32_t originalSize = originalSize_ ? *originalSize_ : static_cast<uint32_t>(data_.size());
    // Level 2 takes Unix seconds; the other levels take the same wall-clock time as an MS-DOS
    // value.
    const uint32_t rawTime = rawTime_ ? *rawTime_ : (level_ == 2 ? 1000000000u : MakeDosTime(2001, 9, 9, 1, 46, 40));
    const Bytes body = ChainBody(chain);

    Bytes header;
    size_t chainAt = 0;  // offset of the first extension's type byte
    // Level-2 layout: length, method, sizes, time, attribute, level, CRC, OS id, first extension
    // size, then the chain and padding, all counted in the length.
    if (level_ == 2) {
        Put16(header, 0);  // length, set below
        header.insert(header.end(), method_.begin(), method_.end());
        Put32(header, compressedSizeField_ ? *compressedSizeField_ : static_cast<uint32_t>(data_.size()));
        Put32(header, originalSize);
        Put32(header, rawTime);
        header.push_back(attribute_);
        header.push_back(level_);
        Put16(header, crc);
        header.push_back(osId_);
        Put16(header, FirstSize(chain));
        chainAt = header.size();
        header.insert(header.end(), body.begin(), body.end());
        header.insert(header.end(), padding_, 0);
        Set16(header, 0, headerLength_ ? *headerLength_ : static_cast<uint32_t>(header.size()));
    } else {
        const bool level0 = level_ == 0;
        // Any level other than 0 uses the level-1 tail. The defaults give level 0 two bytes (CRC
        // only) and level 1 three (CRC and OS id); resize cuts the OS id or adds zeros.
        const int r = tail_ ? *tail_ : (level0 ? 22 : 25);
        const int tailBytes = r - (level0 ? 20 : 22);
        // Tail() already refuses values below 20, so only a non-zero level with r of 20 or 21 gets
        // here.
        if (tailBytes < 0) throw std::invalid_argument("a level-1 tail needs r >= 22");
        if (baseName.size() > 255) throw std::invalid_argument("a base-header name has at most 255 bytes");
        Bytes tail;
        Put16(tail, crc);
        tail.push_back(osId_);
        tail.resize(static_cast<size_t>(tailBytes), 0);

        uint32_t chainBytes = 0;
        // At level 1 the size field also counts the extensions, each as its real data plus 3,
        // whatever declaredSize says.
        for (const LhaExtension& ext : chain) chainBytes += static_cast<uint32_t>(ext.data.size() + 3);
        const uint32_t sizeField = compressedSizeField_ ? *compressedSizeField_
                                   : static_cast<uint32_t>(data_.size()) + (level0 ? 0 : chainBytes);

        header.push_back(0);  // h, set below
        header.push_back(0);  // checksum, set below
        header.insert(header.end(), method_.begin(), method_.end());
        Put32(header, sizeField);
        Put32(header, originalSize);
        Put32(header, rawTime);
        header.push_back(attribute_);
        header.push_back(level_);
        header.push_back(static_cast<uint8_t>(baseName.size()));
        header.insert(header.end(), baseName.begin(), baseName.end());
        header.insert(header.end(), tail.begin(), tail.end());
        if (!level0) Put16(header, FirstSize(chain));

        // h counts everything after the length and checksum bytes, at level 1 including the first
        // extension size but not the chain.
        const size_t h = header.size() - 2;
        if (!headerLength_ && h > 255) throw std::invalid_argument("level 0/1 base header longer than 255 bytes");
        // A forced length is cut to its low byte.
        header[0] = static_cast<uint8_t>(headerLength_ ? *headerLength_ : h);
        uint8_t sum = 0;
        // The checksum is the byte sum, modulo 256, of the bytes h counts; it is taken before the
        // chain is appended, so the extensions are not covered.
        for (size_t i = 2; i < header.size(); ++i) sum = static_cast<uint8_t>(sum + header[i]);
        header[1] = checksum_ ? *checksum_ : sum;

        // Level 0 has no chain: extensions added for it are dropped from the header.
        if (!level0) {
            chainAt = header.size();
            header.insert(header.end(), body.begin(), body.end());
        }
    }

    // The header CRC covers the whole header with its own field still zero.
    if (!headerCrcIndexes_.empty() && chainAt != 0) {
        const uint16_t headerCrc = Crc16Arc(header);
        for (size_t index : headerCrcIndexes_) Set16(header, ExtensionDataOffset(chain, chainAt, autoCount + index), headerCrc);
    }
    return header;
}

// The data follows exactly as stored in data_, whatever the size fields say.
Bytes LhaHeaderBuilder::Entry() const { return Concat({Header(), data_}); }

Bytes EndOfArchive() { return Bytes{0}; }

// The closing zero is the same single byte that EndOfArchive() returns, where a reader expects the
// next header's length.
Bytes LhaArchive(std::initializer_list<Bytes> entries) {
    Bytes out;
    for (const Bytes& entry : entries) out.insert(out.end(), entry.begin(), entry.end());
    out.push_back(0);
    return out;
}

// ------------------------------------------------------------ settings block

SettingsBlockBuilder& SettingsBlockBuilder::Marker(uint8_t marker) { marker_ = marker; return *this; }
SettingsBlockBuilder& SettingsBlockBuilder::Title(const std::u16string& title) { title_ = title; return *this; }
SettingsBlockBuilder& SettingsBlockBuilder::ProgramFilesBase(uint8_t value) { programFilesBase_ = value; return *this; }
SettingsBlockBuilder& SettingsBlockBuilder::DefaultFolder(const std::u16string& folder) { defaultFolder_ = folder; return *this; }
SettingsBlockBuilder& SettingsBlockBuilder::ShortcutTarget(const std::u16string& target) { shortcutTarget_ = target; return *this; }
SettingsBlockBuilder& SettingsBlockBuilder::RunFile(const std::u16string& file) { runFile_ = file; return *this; }
SettingsBlockBuilder& SettingsBlockBuilder::ShortcutName(const std::u16string& name) { shortcutName_ = name; return *this; }

SettingsBlockBuilder& SettingsBlockBuilder::Options(uint8_t startMenu, uint8_t desktop, uint8_t sendTo) {
    startMenu_ = startMenu;
    desktop_ = desktop;
    sendTo_ = sendTo;
    return *this;
}

// Marker 0 gives just that byte. Otherwise the fields follow in a fixed order, each string as a
// count of code units and then UTF-16LE: "Ab" gives 02 41 00 62 00.
Bytes SettingsBlockBuilder::Build() const {
    Bytes out{marker_};
    if (marker_ == 0) return out;
    auto putString = [&out](const std::u16string& text) {
        if (text.size() > 255) throw std::invalid_argument("a settings string has at most 255 code units");
        out.push_back(static_cast<uint8_t>(text.size()));
        Bytes units = Utf16Le(text);
        out.insert(out.end(), units.begin(), units.end());
    };
    putString(title_);
    out.push_back(programFilesBase_);
    putString(defaultFolder_);
    putString(shortcutTarget_);
    out.push_back(startMenu_);
    out.push_back(desktop_);
    out.push_back(sendTo_);
    putString(runFile_);
    putString(shortcutName_);
    return out;
}

// The stub is padded with zeros so the settings start exactly at kSettingsOffset; a stub of
// exactly that size gets no padding.
Bytes MakeSfxImage(const Bytes& stub, const Bytes& settings, const Bytes& archive) {
    if (stub.size() > kSettingsOffset)
        throw std::invalid_argument("stub of " + std::to_string(stub.size()) + " bytes does not fit before the settings block");
    Bytes image = stub;
    image.resize(kSettingsOffset, 0);
    image.insert(image.end(), settings.begin(), settings.end());
    image.insert(image.end(), archive.begin(), archive.end());
    return image;
}

Bytes MakeRecordSfxImage(const Bytes& stub, const Bytes& settings, const Bytes& archive, uint32_t settingsAt) {
    // Reads count bytes little-endian through at(), so an offset past the stub throws
    // std::out_of_range.
    auto le = [&](size_t at, int count) {
        uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i) value = value << 8 | stub.at(at + static_cast<size_t>(i));
        return value;
    };
    // The PE header's offset is at 0x3C; the section table follows the 24-byte signature and file
    // header plus the optional header, whose size is at pe + 20. The number of sections is at pe +
    // 6.
    size_t pe = le(0x3C, 4);
    size_t table = pe + 24 + le(pe + 20, 2);
    size_t record = 0;
    for (size_t i = 0; i < le(pe + 6, 2); ++i) {
        // All eight name bytes, padding NULs included, must match; with several .kivo sections the
        // last one wins. Offset 20 of a 40-byte section header is the section's file offset.
        if (std::string(reinterpret_cast<const char*>(&stub.at(table + 40 * i)), 8) == std::string(".kivo\0\0\0", 8)) {
            record = le(table + 40 * i + 20, 4);
        }
    }
    if (record == 0) throw std::invalid_argument("the stub has no setup record");
    Bytes image = stub;
    // The image is padded up to a multiple of 8: 1001 bytes become 1008.
    image.resize((stub.size() + 7) / 8 * 8, 0);
    uint32_t at = settingsAt != 0 ? settingsAt : static_cast<uint32_t>(image.size());
    // The settings offset goes in 4 little-endian bytes, 8 bytes into the record. A non-zero
    // settingsAt is written as given, yet the settings are still appended right behind the padded
    // stub.
    for (int i = 0; i < 4; ++i) image[record + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(at >> (8 * i));
    image.insert(image.end(), settings.begin(), settings.end());
    image.insert(image.end(), archive.begin(), archive.end());
    return image;
}

}  // namespace kivo_test
