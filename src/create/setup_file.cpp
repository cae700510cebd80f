#include "create/setup_file.h"

#include "extract/settings.h"

namespace {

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

bool ParseShortcutOption(const std::string& text, uint8_t& value) {
    static const struct {
        const char* word;
        uint8_t value;
    } words[] = {
        {"fixed-no", 0}, {"no", OPTION_ENABLED}, {"fixed-yes", OPTION_WANTED},
        {"yes", OPTION_ENABLED | OPTION_WANTED}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3},
    };
    for (const auto& w : words) {
        if (text == w.word) {
            value = w.value;
            return true;
        }
    }
    return false;
}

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

std::string StubProblem(const std::vector<uint8_t>& bytes, uint64_t size) {
    if (size > SETTINGS_OFFSET) {
        return "the stub is " + std::to_string(size) + " bytes; at most " + std::to_string(SETTINGS_OFFSET) +
               " fit before the settings block";
    }
    if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') {
        return "not a Windows program: it does not start with \"MZ\"";
    }
    // The MS-DOS header's last field says where the PE header is.
    if (bytes.size() < 0x40) return "not a Windows program: it ends inside its MS-DOS header";
    uint32_t at = static_cast<uint32_t>(bytes[0x3C]) | static_cast<uint32_t>(bytes[0x3D]) << 8 |
                  static_cast<uint32_t>(bytes[0x3E]) << 16 | static_cast<uint32_t>(bytes[0x3F]) << 24;
    if (static_cast<uint64_t>(at) + 4 > bytes.size() || bytes[at] != 'P' || bytes[at + 1] != 'E' ||
        bytes[at + 2] != 0 || bytes[at + 3] != 0) {
        return "not a Windows program: no \"PE\" signature where its MS-DOS header points";
    }
    return "";
}
