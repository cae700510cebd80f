/*
 * Builds a version resource as a tree of Blocks and turns it into bytes. EncodeVersionResource
 * fills a root with the fixed version numbers, a string table of the texts that are not empty, and
 * a translation entry. Emit then writes the tree depth first, and a shared flag notes any node too
 * long for its 16-bit length. ParseVersionNumber stands apart: it checks and splits "a.b.c.d" text
 * into the four numbers that fill VersionTexts::version.
 */
#include "create/version_resource.h"

#include "create/le_bytes.h"

namespace {

const uint32_t kFixedSignature = 0xFEEF04BD;
const uint32_t kFixedStructVersion = 0x00010000;
const uint32_t kFileFlagsMask = 0x3F;
const uint32_t kOsWindowsNt = 0x00040004;  // VOS_NT_WINDOWS32
const uint32_t kTypeApplication = 1;       // VFT_APP
const uint16_t kUnicodeCodePage = 1200;
const uint16_t kBinary = 0;
const uint16_t kText = 1;

// One node: its key, its value (whose length field counts bytes for binary
// values and UTF-16 units for texts) and its children, each starting on a
// four-byte boundary of the resource.
struct Block {
    std::u16string key;
    uint16_t type = kText;
    uint16_t valueLength = 0;
    std::vector<uint8_t> value;
    std::vector<Block> children;
};

// Writes a zero length first and patches it at `start` once the children are written. The length
// covers the key, padding, value and children, but not the padding before the node, which the
// parent adds. An oversized length clears `fits` but is still stored truncated.
void Emit(const Block& block, std::vector<uint8_t>& out, bool& fits) {
    size_t start = out.size();
    AppendLe16(out, 0);
    AppendLe16(out, block.valueLength);
    AppendLe16(out, block.type);
    AppendUtf16(out, block.key);
    // The key's terminating zero unit.
    AppendLe16(out, 0);
    PadTo(out, 4);
    out.insert(out.end(), block.value.begin(), block.value.end());
    for (const Block& child : block.children) {
        PadTo(out, 4);
        Emit(child, out, fits);
    }
    size_t length = out.size() - start;
    if (length > 0xFFFF) fits = false;
    SetLe16(out, start, static_cast<uint32_t>(length));
}

Block TextBlock(const std::u16string& key, const std::u16string& text) {
    Block block;
    block.key = key;
    AppendUtf16(block.value, text);
    AppendLe16(block.value, 0);
    // Counts UTF-16 units including the terminator: "Acme" gives 5.
    block.valueLength = static_cast<uint16_t>(text.size() + 1 > 0xFFFF ? 0xFFFF : text.size() + 1);
    return block;
}

std::u16string VersionText(const uint16_t version[4]) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += (i ? "." : "") + std::to_string(version[i]);
    return std::u16string(text.begin(), text.end());
}

std::u16string HexKey(uint16_t language, uint16_t codePage) {
    static const char digits[] = "0123456789abcdef";
    // Eight lowercase hex digits, language first: 0x0409 with 1200 (0x04B0) gives "040904b0".
    uint32_t both = static_cast<uint32_t>(language) << 16 | codePage;
    std::u16string key;
    for (int shift = 28; shift >= 0; shift -= 4) key.push_back(static_cast<char16_t>(digits[(both >> shift) & 0xF]));
    return key;
}

}  // namespace

bool ParseVersionNumber(const std::u16string& text, uint16_t version[4]) {
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != u'.') return false;
            ++at;
        }
        uint32_t value = 0;
        size_t digits = 0;
        // Leading zeros count toward the five digits, so "000001" is refused even though its value
        // fits.
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            value = value * 10 + static_cast<uint32_t>(text[at] - u'0');
            if (++digits > 5 || value > 0xFFFF) return false;
            ++at;
        }
        if (digits == 0) return false;
        version[part] = static_cast<uint16_t>(value);
    }
    // Trailing text, such as "1.2.3.4.5", fails here.
    return at == text.size();
}

std::vector<uint8_t> EncodeVersionResource(const VersionTexts& texts, uint16_t language, size_t& size) {
    Block root;
    root.key = u"VS_VERSION_INFO";
    root.type = kBinary;
    const uint32_t high = static_cast<uint32_t>(texts.version[0]) << 16 | texts.version[1];
    const uint32_t low = static_cast<uint32_t>(texts.version[2]) << 16 | texts.version[3];
    for (uint32_t field : {kFixedSignature, kFixedStructVersion, high, low, high, low, kFileFlagsMask, 0u,
                           kOsWindowsNt, kTypeApplication, 0u, 0u, 0u}) {
        AppendLe32(root.value, field);
    }
    root.valueLength = static_cast<uint16_t>(root.value.size());

    // In the order Explorer's property sheets list them.
    Block table;
    table.key = HexKey(language, kUnicodeCodePage);
    // Without a version both version texts are empty, so the loop below leaves out FileVersion and
    // ProductVersion.
    const std::u16string version = texts.hasVersion ? VersionText(texts.version) : u"";
    const std::pair<const char16_t*, const std::u16string*> strings[] = {
        {u"CompanyName", &texts.company},       {u"FileDescription", &texts.description},
        {u"FileVersion", &version},             {u"LegalCopyright", &texts.copyright},
        {u"OriginalFilename", &texts.originalFilename}, {u"ProductName", &texts.productName},
        {u"ProductVersion", &version},
    };
    for (const auto& entry : strings) {
        // Empty texts get no node, so the table may have no children at all.
        if (!entry.second->empty()) table.children.push_back(TextBlock(entry.first, *entry.second));
    }
    Block stringInfo;
    stringInfo.key = u"StringFileInfo";
    stringInfo.children.push_back(table);

    Block translation;
    translation.key = u"Translation";
    translation.type = kBinary;
    AppendLe16(translation.value, language);
    AppendLe16(translation.value, kUnicodeCodePage);
    translation.valueLength = static_cast<uint16_t>(translation.value.size());
    Block varInfo;
    varInfo.key = u"VarFileInfo";
    varInfo.children.push_back(translation);

    root.children.push_back(stringInfo);
    root.children.push_back(varInfo);
    std::vector<uint8_t> out;
    bool fits = true;
    Emit(root, out, fits);
    size = out.size();
    // `size` keeps the full length so that the caller can tell how far over it went.
    if (!fits) out.clear();
    return out;
}
