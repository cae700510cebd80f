/*
 * Converts between the engine's UTF-16 text and the UTF-8 bytes POSIX calls take, with one shared
 * encoder serving both the path form and the display form. Bytes that do not decode as UTF-8 come
 * in as lone surrogates U+DC80..U+DCFF, and the encoder turns exactly that range back into the
 * single byte. A name read from a folder listing and handed back to a system call is therefore the
 * same bytes. Other lone surrogates have no byte to return to and are written as U+FFFD.
 */
#include "base/utf8_text.h"

namespace {

void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Stops at the first zero unit, and a null text gives an empty string. Reading text[i+1] stays in
// bounds because text[i] is nonzero, so at worst the terminator is read, and it pairs with
// nothing.
std::string Encode(const WideChar* text, bool pathSeparators) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t unit = text[i];
        if (pathSeparators && unit == kBackslash) {
            out += '/';
        } else if (unit >= 0xD800 && unit <= 0xDBFF && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
            // bytes.
            uint32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            PutUtf8(out, cp);
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            out += static_cast<char>(unit - 0xDC00);  // an escaped raw byte
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            PutUtf8(out, 0xFFFD);
        } else {
            PutUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace

std::string PosixPathBytes(const WideChar* path) { return Encode(path, true); }

std::string Utf16ToUtf8(const WideChar* text) { return Encode(text, false); }

// Lead bytes C0, C1 and F5..FF, stray continuation bytes, cut-short sequences, overlong forms and
// encoded surrogates are each escaped one byte at a time as U+DC00 plus the byte. Decoding then
// resumes at the next byte.
std::u16string Utf8ToUtf16(const char* bytes, size_t count) {
    std::u16string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < count) {
        unsigned char b = s[i];
        uint32_t cp = 0;
        size_t need = 0;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1F;
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            need = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            need = 3;
        } else {
            out += static_cast<char16_t>(0xDC00 + b);
            ++i;
            continue;
        }
        bool ok = true;
        for (size_t k = 1; ok && k <= need; ++k) {
            // i + k >= count catches a sequence cut off by the end of the input.
            if (i + k >= count || (s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok && need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok && need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
        if (!ok) {
            out += static_cast<char16_t>(0xDC00 + b);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += need + 1;
    }
    return out;
}
