// UTF-16 <-> UTF-8 for the POSIX backend and the command-line tool.
#pragma once

#include <string>

#include "base/types.h"

// UTF-16 text to the bytes a POSIX call takes: UTF-8, with both separators
// turned into '/'. Lone surrogates U+DC80..U+DCFF stand for raw bytes that did
// not convert from the archive's code page and become those bytes again, so a
// name round-trips exactly.
std::string PosixPathBytes(const WideChar* path);
// The same conversion without the separator change, for text shown to a user.
std::string Utf16ToUtf8(const WideChar* text);
// UTF-8 bytes (from the system) to UTF-16; undecodable bytes are escaped as
// U+DC80..U+DCFF.
std::u16string Utf8ToUtf16(const char* bytes, size_t count);
