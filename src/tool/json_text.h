// JSON text for `kivosfx list --json`.
#pragma once

#include <cstdint>
#include <string>

// `text` (UTF-16) as a JSON string, quotes included: valid UTF-8 that
// strict readers (jq, Python, Perl's JSON::PP) take, with every control
// character (C0, DEL and C1) and format character (bidirectional controls
// and the like) escaped, so that the output is safe on a terminal too. A
// lone surrogate (a byte of a name that did not convert, see
// base/utf8_text.h, or half a pair in a UTF-16 name) is no text: it becomes
// U+FFFD, and StoredNameHex keeps what it stood for.
std::string JsonString(const std::u16string& text);
std::string JsonString(const char16_t* text);

// Whether the text holds a lone surrogate, which JsonString cannot keep.
bool HoldsLoneSurrogate(const std::u16string& text);

// The bytes a header's name was read from, as hex digits: in the code page
// it was read in (`codePage`, 0 for the system's), each byte that did not
// convert as it was; or, when it holds surrogates that no narrow byte makes,
// in UTF-16LE, as such names are stored. '/' stands between its levels.
std::string StoredNameHex(const std::u16string& path, uint32_t codePage);
