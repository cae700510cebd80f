// UTF-16 strings of the engine in test expectations and failure messages.
#pragma once

#include <cstdio>
#include <string>

#include "base/wide_string.h"

inline std::u16string Str(const WideString& s) { return s.text ? std::u16string(s.text) : u"<unset>"; }
inline std::u16string Str(const WideChar* s) { return s ? std::u16string(s) : u"<null>"; }

// For failure messages: ASCII as it is, everything else as \uXXXX.
inline std::string Printable(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[12];
            snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}
