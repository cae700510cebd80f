// The compression methods an entry can name, one row each.
#pragma once

#include "base/types.h"

struct MethodDecoder;  // a family's decoder (lha/decode_core.h)

enum MethodKind : uint8_t {
    kMethodStored,     // the data is the file ("-lh0-", "-lz4-")
    kMethodDecoded,    // a sliding-dictionary stream of some family
    kMethodDirectory,  // "-lhd-": a folder, no data
};

struct Method {
    // The id without its dashes ("lh5" for "-lh5-"). A program holding the
    // ids whole holds byte strings that archive scanners take for headers:
    // other extractors then stop at the stub's table instead of the archive.
    char name[3];
    MethodKind kind;
    uint8_t windowBits;  // 0 for stored methods and folders
    const MethodDecoder* decoder;
};

// The method whose id equals the five bytes (case matters), or null.
const Method* FindMethod(const uint8_t id[5]);

// Every row, for whoever needs to go through them all; ends with a row whose
// name is empty.
extern const Method kMethods[];
