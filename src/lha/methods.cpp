/*
 * Holds the table of methods that both extraction and archive creation read, the decoder of each
 * family, the room a family's state needs, and lookup of a method by its five-byte id. A row leads
 * to its decoder through its family, which indexes kFamilyDecoders, so the order of that array
 * must follow MethodFamily. Loops over kMethods stop at the row whose name is empty.
 */
#include "lha/method.h"

#include "lha/decode_core.h"
#include "lha/lh3.h"
#include "lha/lh_adaptive.h"
#include "lha/lh_static.h"
#include "lha/lzss.h"

// Adding a method: see docs/ARCHITECTURE.md, "Adding a method".
const Method kMethods[] = {
    {{'l', 'h', '0'}, kMethodStored, 0, kFamilyNone, kDecodable | kEncodable},
    {{'l', 'h', '1'}, kMethodDecoded, 12, kFamilyLh1, kDecodable},
    {{'l', 'h', '2'}, kMethodDecoded, 13, kFamilyLh2, kDecodable},
    {{'l', 'h', '3'}, kMethodDecoded, 13, kFamilyLh3, kDecodable},
    {{'l', 'h', '4'}, kMethodDecoded, 12, kFamilyStaticHuffman, kDecodable},
    {{'l', 'h', '5'}, kMethodDecoded, 13, kFamilyStaticHuffman, kDecodable | kEncodable},
    {{'l', 'h', '6'}, kMethodDecoded, 15, kFamilyStaticHuffman, kDecodable | kEncodable},
    {{'l', 'h', '7'}, kMethodDecoded, 16, kFamilyStaticHuffman, kDecodable | kEncodable},
    {{'l', 'z', 's'}, kMethodDecoded, 11, kFamilyLzs, kDecodable},
    {{'l', 'z', '5'}, kMethodDecoded, 12, kFamilyLz5, kDecodable},
    {{'l', 'z', '4'}, kMethodStored, 0, kFamilyNone, kDecodable},
    {{'l', 'h', 'd'}, kMethodDirectory, 0, kFamilyNone, kDecodable | kEncodable},
    {{0, 0, 0}, kMethodStored, 0, kFamilyNone, 0},
};

namespace {

// Indexed by MethodFamily.
const MethodDecoder* const kFamilyDecoders[] = {
    nullptr,          &kStaticHuffmanDecoder, &kLh3Decoder, &kLh1Decoder,
    &kLh2Decoder,     &kLzsDecoder,           &kLz5Decoder,
};
// Only the count is checked: a family added without a decoder fails here, but a swapped order
// would not.
static_assert(sizeof kFamilyDecoders / sizeof kFamilyDecoders[0] == kFamilyCount,
              "one decoder for each family");

// Never used as such: its size is that of the largest family's state.
union AnyFamilyState {
    StaticHuffmanState staticHuffman;
    Lh3State lh3;
    AdaptiveState adaptive;
    LzssState lzss;
};

}  // namespace

// The size of the largest member of the union, so any family's state fits in this room.
const uint32_t kFamilyStateRoom = sizeof(AnyFamilyState);

const MethodDecoder& DecoderOf(const Method& method) { return *kFamilyDecoders[method.family]; }

const Method* FindMethod(const uint8_t id[5]) {
    // Both dashes must be there; the three name bytes are then compared exactly, so "-LH5-"
    // matches no row.
    if (id[0] != '-' || id[4] != '-') return nullptr;
    for (const Method* m = kMethods; m->name[0]; ++m) {
        if (id[1] == m->name[0] && id[2] == m->name[1] && id[3] == m->name[2]) return m;
    }
    return nullptr;
}
