#include "lha/method.h"

#include "lha/decode_core.h"

// Adding a method: a decoder file for a new family, and a row here.
const Method kMethods[] = {
    {{'l', 'h', '0'}, kMethodStored, 0, nullptr},
    {{'l', 'h', '1'}, kMethodDecoded, 12, &kLh1Decoder},
    {{'l', 'h', '2'}, kMethodDecoded, 13, &kLh2Decoder},
    {{'l', 'h', '3'}, kMethodDecoded, 13, &kLh3Decoder},
    {{'l', 'h', '4'}, kMethodDecoded, 12, &kStaticHuffmanDecoder},
    {{'l', 'h', '5'}, kMethodDecoded, 13, &kStaticHuffmanDecoder},
    {{'l', 'h', '6'}, kMethodDecoded, 15, &kStaticHuffmanDecoder},
    {{'l', 'h', '7'}, kMethodDecoded, 16, &kStaticHuffmanDecoder},
    {{'l', 'z', 's'}, kMethodDecoded, 11, &kLzsDecoder},
    {{'l', 'z', '5'}, kMethodDecoded, 12, &kLz5Decoder},
    {{'l', 'z', '4'}, kMethodStored, 0, nullptr},
    {{'l', 'h', 'd'}, kMethodDirectory, 0, nullptr},
    {{0, 0, 0}, kMethodStored, 0, nullptr},
};

const Method* FindMethod(const uint8_t id[5]) {
    if (id[0] != '-' || id[4] != '-') return nullptr;
    for (const Method* m = kMethods; m->name[0]; ++m) {
        if (id[1] == m->name[0] && id[2] == m->name[1] && id[3] == m->name[2]) return m;
    }
    return nullptr;
}
