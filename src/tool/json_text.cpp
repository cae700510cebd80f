#include "json_text.h"

#include <cstdio>

#include "base/platform.h"
#include "base/wide_string.h"
#include "terminal.h"
#include "tool_text.h"

namespace {

// Standard UTF-8 of one code point: U+00E9 gives 0xC3 0xA9. Callers pass only joined pairs or
// non-surrogate units, so four bytes reach U+10FFFF.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Four uppercase hex digits; the 8-byte buffer holds the six characters and the NUL.
void AppendEscape(std::string& out, uint32_t unit) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04X", unit);
    out += text;
}

}  // namespace

std::string JsonString(const std::u16string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t unit = text[i];
        switch (unit) {
        case u'"': out += "\\\""; continue;
        case u'\\': out += "\\\\"; continue;
        case u'\n': out += "\\n"; continue;
        case u'\r': out += "\\r"; continue;
        case u'\t': out += "\\t"; continue;
        default: break;
        }
        uint32_t code = unit;
        // A high unit followed by a low one is a single code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF;
        if (pair) code = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
        if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || IsFormatCharacter(code)) {
            AppendEscape(out, unit);
            if (pair) AppendEscape(out, text[i + 1]);
        } else if (!pair && unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, code);
        }
        // Skips the low half already written.
        if (pair) ++i;
    }
    out += "\"";
    return out;
}

// A null pointer gives the empty JSON string "".
std::string JsonString(const char16_t* text) { return JsonString(std::u16string(text ? text : u"")); }

bool HoldsLoneSurrogate(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (unit < 0xD800 || unit > 0xDFFF) continue;
        if (unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

namespace {

// U+DC80..U+DCFF alone: a byte that did not convert (base/utf8_text.h).
bool IsByteStandIn(const std::u16string& text, size_t i) {
    char16_t unit = text[i];
    if (unit < 0xDC80 || unit > 0xDCFF) return false;
    // Preceded by a high surrogate, the unit is the low half of a pair, not a byte.
    return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
}

void AppendHex(std::string& out, uint8_t byte) {
    static const char digits[] = "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

}  // namespace

std::string StoredNameHex(const std::u16string& path, uint32_t codePage) {
    std::string hex;
    bool wide = false;
    // Stops at the first surrogate that is neither half of a pair nor a lone U+DC80..U+DCFF unit;
    // only such a unit switches to the UTF-16LE form.
    for (size_t i = 0; i < path.size() && !wide; ++i) {
        char16_t unit = path[i];
        bool paired = (unit <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) ||
                      (unit >= 0xDC00 && i > 0 && path[i - 1] >= 0xD800 && path[i - 1] <= 0xDBFF);
        if (unit >= 0xD800 && unit <= 0xDFFF && !paired && !IsByteStandIn(path, i)) wide = true;
    }
    if (wide) {
        for (char16_t unit : path) {
            // Low byte first: 'A' (U+0041) gives "4100".
            AppendHex(hex, static_cast<uint8_t>(unit & 0xFF));
            AppendHex(hex, static_cast<uint8_t>(unit >> 8));
        }
        return hex;
    }
    // Runs of text go back through the code page; each stand-in is its byte.
    size_t start = 0;
    auto flush = [&](size_t end) {
        if (end == start) return;
        std::u16string run = path.substr(start, end - start);
        ByteBuffer bytes;
        if (PlatformWideToNarrow(reinterpret_cast<const WideChar*>(run.c_str()), static_cast<uint32_t>(run.size()),
                                 codePage, bytes)) {
            for (uint32_t k = 0; k < bytes.length; ++k) AppendHex(hex, bytes.data[k]);
        } else {
            // When the run does not convert to the code page, its UTF-8 bytes are given instead.
            for (char c : ToUtf8(run)) AppendHex(hex, static_cast<uint8_t>(c));
        }
    };
    for (size_t i = 0; i < path.size(); ++i) {
        if (!IsByteStandIn(path, i)) continue;
        flush(i);
        // U+DC81 gives the byte 0x81, written "81".
        AppendHex(hex, static_cast<uint8_t>(path[i] - 0xDC00));
        start = i + 1;
    }
    flush(path.size());
    return hex;
}
