// Hooks for tests of paths that real use reaches only after gigabytes.
#pragma once

#include <stdint.h>

struct LhEncoder;

// Moves the encoder's position numbering so that the next entry starts
// `ahead` positions before the point where positions are renumbered (0:
// the next entry starts past it).
void LhEncoderMovePositionsForTest(LhEncoder& encoder, uint32_t ahead);
