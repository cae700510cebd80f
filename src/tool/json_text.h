// JSON text for `kivosfx list --json`.
#pragma once

#include <cstdint>
#include <string>

// `text` (UTF-16) as a JSON string, quotes included: valid UTF-8 with
// every control character (C0, DEL and C1) escaped, so that the output is
// safe on a terminal too. A lone surrogate (a byte of a name that did not
// convert, see base/utf8_text.h) is written as its \u escape.
std::string JsonString(const std::u16string& text);
std::string JsonString(const char16_t* text);
