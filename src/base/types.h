// Basic types shared by every part of the engine.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Text is UTF-16 everywhere inside the engine. On Windows this is the same
// layout as wchar_t; on POSIX wchar_t is 32-bit, so we use char16_t and convert
// at the operating-system boundary.
typedef char16_t WideChar;

// The LHA path separator as the engine keeps it.
static const WideChar kBackslash = u'\\';
static const WideChar kSlash = u'/';

// Archive numbers, UTF-16 names and the settings block are little-endian,
// and the engine reads them with plain loads.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the engine assumes a little-endian host");
