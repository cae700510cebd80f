#include "lha/method.h"

#include "lha/decode_core.h"

// Adding a method: a decoder file for a new family, its entry below, and a
// row here.
const Method kMethods[] = {
    {{'l', 'h', '0'}, kMethodStored, 0, kFamilyNone},
    {{'l', 'h', '1'}, kMethodDecoded, 12, kFamilyLh1},
    {{'l', 'h', '2'}, kMethodDecoded, 13, kFamilyLh2},
    {{'l', 'h', '3'}, kMethodDecoded, 13, kFamilyLh3},
    {{'l', 'h', '4'}, kMethodDecoded, 12, kFamilyStaticHuffman},
    {{'l', 'h', '5'}, kMethodDecoded, 13, kFamilyStaticHuffman},
    {{'l', 'h', '6'}, kMethodDecoded, 15, kFamilyStaticHuffman},
    {{'l', 'h', '7'}, kMethodDecoded, 16, kFamilyStaticHuffman},
    {{'l', 'z', 's'}, kMethodDecoded, 11, kFamilyLzs},
    {{'l', 'z', '5'}, kMethodDecoded, 12, kFamilyLz5},
    {{'l', 'z', '4'}, kMethodStored, 0, kFamilyNone},
    {{'l', 'h', 'd'}, kMethodDirectory, 0, kFamilyNone},
    {{0, 0, 0}, kMethodStored, 0, kFamilyNone},
};

namespace {

// Indexed by MethodFamily.
const MethodDecoder* const kFamilyDecoders[] = {
    nullptr,          &kStaticHuffmanDecoder, &kLh3Decoder, &kLh1Decoder,
    &kLh2Decoder,     &kLzsDecoder,           &kLz5Decoder,
};

}  // namespace

const MethodDecoder& DecoderOf(const Method& method) { return *kFamilyDecoders[method.family]; }

const Method* FindMethod(const uint8_t id[5]) {
    if (id[0] != '-' || id[4] != '-') return nullptr;
    for (const Method* m = kMethods; m->name[0]; ++m) {
        if (id[1] == m->name[0] && id[2] == m->name[1] && id[3] == m->name[2]) return m;
    }
    return nullptr;
}
