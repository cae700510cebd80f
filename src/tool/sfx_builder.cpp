/*
 * Builds the bytes of a self-extracting program. EncodeSettingsBlock turns BuildOptions into a
 * settings block of length-prefixed fields. ComposeImage then lays the stub, that block and the
 * archive end to end, so that the block always starts at SETTINGS_OFFSET. Both fill `error` when
 * they cannot build their result.
 */
#include "sfx_builder.h"

#include "extract/settings.h"

namespace {

// Appends a one-byte unit count, then each UTF-16 unit low byte first; for example u"Ab" gives 02
// 41 00 62 00. A string over 255 units appends nothing and fills `error`.
bool PutField(std::vector<uint8_t>& out, const std::u16string& text, const char* what,
              std::string& error) {
    if (text.size() > 255) {
        error = std::string(what) + " is " + std::to_string(text.size()) +
                " UTF-16 units long; at most 255 fit";
        return false;
    }
    out.push_back(static_cast<uint8_t>(text.size()));
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return true;
}

}  // namespace

// The field order here is the block's layout: reordering these calls changes the format. A field
// that is too long drops the part already built and returns an empty vector.
std::vector<uint8_t> EncodeSettingsBlock(const BuildOptions& options, std::string& error) {
    std::vector<uint8_t> out;
    if (!options.settings) {
        out.push_back(0);
        return out;
    }
    out.push_back(1);
    if (!PutField(out, options.title, "the title", error)) return {};
    out.push_back(options.programFiles ? 1 : 0);
    if (!PutField(out, options.folder, "the folder", error)) return {};
    if (!PutField(out, options.target, "the shortcut target", error)) return {};
    out.push_back(options.startMenu);
    out.push_back(options.desktop);
    out.push_back(options.sendTo);
    if (!PutField(out, options.run, "the run file", error)) return {};
    if (!PutField(out, options.shortcutName, "the shortcut name", error)) return {};
    return out;
}

std::vector<uint8_t> ComposeImage(const std::vector<uint8_t>& stub,
                                  const std::vector<uint8_t>& settingsBlock,
                                  const std::vector<uint8_t>& archive, std::string& error) {
    // The block must start exactly at SETTINGS_OFFSET, so the stub may reach it but not pass it; a
    // stub of exactly that size gets no padding.
    if (stub.size() > static_cast<size_t>(SETTINGS_OFFSET)) {
        error = "the stub is " + std::to_string(stub.size()) + " bytes; at most " +
                std::to_string(SETTINGS_OFFSET) + " fit before the settings block";
        return {};
    }
    std::vector<uint8_t> image(stub);
    // Fills the gap between the end of the stub and SETTINGS_OFFSET with zeros.
    image.resize(static_cast<size_t>(SETTINGS_OFFSET), 0);
    image.insert(image.end(), settingsBlock.begin(), settingsBlock.end());
    image.insert(image.end(), archive.begin(), archive.end());
    return image;
}
