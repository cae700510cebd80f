// `build`'s identity step: the icon file read, the version resource and the
// icon written into the stub, and what came of it said in English.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "terminal.h"

// Whether the command line asks for a version resource or an icon.
bool IdentityWanted(const BuildInput& input);

// Rewrites `stub` (read from `stubPath`) with the identity the input asks
// for; false, with the reason said, when it cannot be written or does not
// fit. Icon images left out for want of room are named as warnings.
bool WriteIdentity(const BuildInput& input, const std::u16string& stubPath, std::vector<uint8_t>& stub,
                   Terminal& terminal);
