// The compression methods an entry can name, one row each, for both
// directions: what the decoders read and what the writer may write.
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
    kFamilyCount,  // every table indexed by family has this many rows
};

enum MethodKind : uint8_t {
    kMethodStored,     // the data is the file ("-lh0-", "-lz4-")
    kMethodDecoded,    // a sliding-dictionary stream of some family
    kMethodDirectory,  // "-lhd-": a folder, no data
};

// Which directions a row goes.
enum MethodUse : uint8_t {
    kDecodable = 1,  // extraction reads it
    kEncodable = 2,  // created archives may use it
};

// Seven bytes a row, no pointers: the stub carries the table.
struct Method {
    // The id without its dashes ("lh5" for "-lh5-"). A program holding the
    // ids whole holds byte strings that archive scanners take for headers:
    // other extractors then stop at the stub's table instead of the archive.
    char name[3];
    MethodKind kind;
    uint8_t windowBits;  // 0 for stored methods and folders
    MethodFamily family;
    uint8_t use;         // MethodUse bits
};

// The decoder of a decoded method's family.
const MethodDecoder& DecoderOf(const Method& method);

// The method whose id equals the five bytes (case matters), or null.
const Method* FindMethod(const uint8_t id[5]);

// Every row, for whoever needs to go through them all; ends with a row whose
// name is empty.
extern const Method kMethods[];

// Whether created archives may store files with this row (any encodable
// row but the folder's): what `create -m` offers.
inline bool EncodesFiles(const Method& method) {
    return (method.use & kEncodable) && method.kind != kMethodDirectory;
}

// The encodable row of a kind (stored, decoded or directory) and window
// (0 for stored and directory rows), or null.
const Method* EncodableMethod(MethodKind kind, uint8_t windowBits);

// The id with its dashes ("-lh5-"), 5 bytes.
void MethodId(const Method& method, uint8_t id[5]);
