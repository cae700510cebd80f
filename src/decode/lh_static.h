// -lh4- to -lh7-: static Huffman blocks.
#pragma once

#include "common/types.h"

struct Decoder;
struct MethodRoutines;
class DiskFile;

void StartBlockDecoding(Decoder& d, DiskFile& archive);
uint16_t DecodeCodeBlock(Decoder& d);
uint16_t DecodePositionBlock(Decoder& d);
// The whole entry at once; the same bytes as the two routines above.
void RunStaticHuffman(Decoder& d);

extern const MethodRoutines kStaticHuffmanMethod;
