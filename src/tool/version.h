// The tool's version: printed by `kivosfx --version` and given to the Debian
// package (cmake/Packaging.cmake reads it from this line).
#pragma once

#define KIVOSFX_VERSION "1.0.0"
