/*
 * Converts text between the engine's UTF-16 units and UTF-8, wrapping the base layer's converters.
 */
#include "tool_text.h"

#include "base/utf8_text.h"

std::string ToUtf8(const WideChar* text) { return Utf16ToUtf8(text); }

std::string ToUtf8(const std::u16string& text) { return Utf16ToUtf8(text.c_str()); }

std::u16string FromUtf8(const std::string& text) { return Utf8ToUtf16(text.data(), text.size()); }
