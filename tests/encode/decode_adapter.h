// Our own decoder, seen from the encoder tests. This file and its .cpp are
// the only places the tests touch the engine, so that an engine change
// means rewriting them alone.
#pragma once

#include <cstdint>
#include <vector>

// Decodes a -lh5- (windowBits 13), -lh6- (15) or -lh7- (16) stream into
// originalSize bytes. *ok is false when the decoder reports damage or a
// failure; what it produced is returned anyway.
std::vector<uint8_t> DecodeWithKivo(int windowBits, const std::vector<uint8_t>& compressed,
                                    uint64_t originalSize, bool* ok);
