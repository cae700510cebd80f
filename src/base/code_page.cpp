/*
 * Turns code page names into Windows code page numbers and checks byte strings for well-formed
 * UTF-8. ParseCodePageName first reads the name as a number, with an optional CP prefix in any
 * case, through ParseNumber. Only when that fails does it compare the whole name against kAliases
 * with SameLetters. So "cp932" and "932" both give 932, while "Cp-932" matches neither.
 * IsValidUtf8 stands alone and walks the bytes one sequence at a time.
 */
#include "base/code_page.h"

namespace {

// ASCII comparison that ignores case.
bool SameLetters(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
    }
    // Equal only when both strings end at the same point, so "UTF8" does not match "UTF8X".
    return *a == *b;
}

bool ParseNumber(const char* digits, uint32_t& value) {
    if (!*digits) return false;
    value = 0;
    for (const char* p = digits; *p; ++p) {
        // The bound is checked before multiplying, so the value stays below about a million and
        // never wraps. An empty string fails, and so does a value of zero such as "0".
        if (*p < '0' || *p > '9' || value > 100000) return false;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    return value != 0;
}

struct Alias {
    const char* name;
    uint32_t codePage;
};

const Alias kAliases[] = {
    {"UTF-8", 65001},      {"UTF8", 65001},      {"SJIS", 932},        {"SHIFT_JIS", 932},
    {"SHIFT-JIS", 932},    {"MS932", 932},       {"WINDOWS-31J", 932}, {"EUC-JP", 20932},
    {"EUCJP", 20932},      {"ISO-8859-1", 28591}, {"LATIN1", 28591},   {"ASCII", 20127},
};

}  // namespace

bool ParseCodePageName(const char* name, uint32_t& codePage) {
    if (!name || !*name) return false;
    const char* digits = name;
    if ((name[0] == 'C' || name[0] == 'c') && (name[1] == 'P' || name[1] == 'p')) digits = name + 2;
    if (ParseNumber(digits, codePage)) return true;
    for (const Alias& alias : kAliases) {
        if (SameLetters(name, alias.name)) {
            codePage = alias.codePage;
            return true;
        }
    }
    return false;
}

bool IsValidUtf8(const uint8_t* bytes, uint32_t count) {
    uint32_t i = 0;
    while (i < count) {
        uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        uint32_t extra;
        uint32_t value;
        // C0 and C1 are refused as lead bytes because they could only start overlong two-byte
        // forms. F5 to FF are refused because they would start values past U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            value = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            value = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            value = b & 0x07;
        } else {
            return false;
        }
        // When no more than extra bytes remain from the lead byte on, the sequence is cut off by
        // the end of the input and is invalid.
        if (count - i <= extra) return false;
        for (uint32_t k = 1; k <= extra; ++k) {
            uint8_t c = bytes[i + k];
            if ((c & 0xC0) != 0x80) return false;
            value = value << 6 | (c & 0x3F);
        }
        static const uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past U+10FFFF and surrogates. For example, E0 80 80
        // decodes to 0, which is below 0x800, and ED A0 80 decodes to 0xD800.
        if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}
