// How kivosfx reads narrow names that nobody named a code page for.
#pragma once

#include "lha/header.h"

// Names that are well-formed UTF-8 stay UTF-8 (LHa for UNIX writes them so);
// otherwise names from MS-DOS, Windows, Human68k and unnamed systems are
// Shift_JIS, as most non-ASCII LHA names are Japanese; otherwise the
// system's code page.
uint32_t GuessNameCodePage(const uint8_t* name, uint32_t nameLength, const uint8_t* directory,
                           uint32_t directoryLength, uint8_t osId);
