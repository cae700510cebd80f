// Shared by the POSIX backend's files: the name iconv knows a code page by.
#pragma once

#include <stdint.h>

#include <string>

// The iconv name of a Windows code page number (kCodePageSystem: the
// locale's character set).
std::string IconvName(uint32_t codePage);
