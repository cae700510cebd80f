// The compression methods an entry can name, one row each.
#pragma once

#include "base/types.h"

struct MethodDecoder;  // a family's decoder (lha/decode_core.h)

// The method families, each one file of decoder (see lha/decode_core.h).
enum MethodFamily : uint8_t {
    kFamilyNone,           // stored methods and folders: nothing to decode
    kFamilyStaticHuffman,  // -lh4- to -lh7-
    kFamilyLh3,
    kFamilyLh1,
    kFamilyLh2,
    kFamilyLzs,
    kFamilyLz5,
};

enum MethodKind : uint8_t {
    kMethodStored,     // the data is the file ("-lh0-", "-lz4-")
    kMethodDecoded,    // a sliding-dictionary stream of some family
    kMethodDirectory,  // "-lhd-": a folder, no data
};

// Six bytes a row, no pointers: the stub carries the table.
struct Method {
    // The id without its dashes ("lh5" for "-lh5-"). A program holding the
    // ids whole holds byte strings that archive scanners take for headers:
    // other extractors then stop at the stub's table instead of the archive.
    char name[3];
    MethodKind kind;
    uint8_t windowBits;  // 0 for stored methods and folders
    MethodFamily family;
};

// The decoder of a decoded method's family.
const MethodDecoder& DecoderOf(const Method& method);

// The method whose id equals the five bytes (case matters), or null.
const Method* FindMethod(const uint8_t id[5]);

// Every row, for whoever needs to go through them all; ends with a row whose
// name is empty.
extern const Method kMethods[];
