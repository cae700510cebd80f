// Naming and recognising the narrow character sets of archive names.
#pragma once

#include "base/types.h"

// "932", "CP932", "UTF-8", "SJIS", "EUC-JP", ... (any case) to a Windows code
// page number; false for a name it does not know. Whether the system can
// convert from it is PlatformCodePageAvailable's question.
bool ParseCodePageName(const char* name, uint32_t& codePage);

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates).
bool IsValidUtf8(const uint8_t* bytes, uint32_t count);
