// Choosing the code page of archive names (the tool's --codepage).
#include "platform/platform.h"

#include "platform/win32/win32_code_page.h"

namespace {

// ASCII comparison that ignores case.
bool SameLetters(const char* a, const char* b) {
    // Only a to z are raised to capitals (minus 32); other bytes compare as they are.
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? *a - 32 : *a;
        char y = *b >= 'a' && *b <= 'z' ? *b - 32 : *b;
        if (x != y) return false;
    }
    // Equal only if both strings ended together, so "UTF" does not match "UTF-8".
    return *a == *b;
}

bool ParseCodePage(const char* name, UINT& codePage) {
    if (!name || !*name) {
        codePage = CP_ACP;
        return true;
    }
    const char* digits = name;
    // "cp932", "CP932" and "932" all give 932; a bare "CP" leaves no digits and is not numeric.
    if ((name[0] == 'C' || name[0] == 'c') && (name[1] == 'P' || name[1] == 'p')) digits = name + 2;
    UINT value = 0;
    bool numeric = *digits != 0;
    for (const char* p = digits; *p; ++p) {
        // Stopping above 100000 keeps value * 10 + 9 within UINT, so overlong numbers are refused.
        if (*p < '0' || *p > '9' || value > 100000) {
            numeric = false;
            break;
        }
        value = value * 10 + static_cast<UINT>(*p - '0');
    }
    if (numeric) {
        codePage = value;
        return true;
    }
    if (SameLetters(name, "UTF-8") || SameLetters(name, "UTF8")) {
        codePage = CP_UTF8;
        return true;
    }
    return false;
}

}  // namespace

bool PlatformSetNarrowCodePage(const char* name) {
    UINT codePage;
    if (!ParseCodePage(name, codePage)) return false;
    // CP_ACP is taken as is; any other number must be one that IsValidCodePage accepts.
    if (codePage != CP_ACP && !IsValidCodePage(codePage)) return false;
    narrowCodePage = codePage;
    return true;
}

