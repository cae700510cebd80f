// Turning one entry's compressed data into its bytes: the stored copy and the
// sliding-dictionary decode loop shared by every compressed method.
#pragma once

#include "common/types.h"

struct SfxApp;
class DiskFile;

// Method indexes: the position of each id in MethodTable.
enum MethodIndex {
    kMethodLh0 = 0,
    kMethodLh1 = 1,
    kMethodLh2 = 2,
    kMethodLh3 = 3,
    kMethodLh4 = 4,
    kMethodLh5 = 5,
    kMethodLh6 = 6,
    kMethodLh7 = 7,
    kMethodLzs = 8,
    kMethodLz5 = 9,
    kMethodLz4 = 10,
    kMethodLhd = 11,
    kMethodCount = 12,
};

struct MethodRoutines;

struct MethodInfo {
    const char* id;       // five characters, e.g. "-lh5-"
    uint8_t windowBits;   // 0 for the stored methods and directories
    uint8_t lengthBias;   // a match code minus this is the match length
    // The method's decoder (decode/decode_core.h); null for the stored
    // methods, directories, and methods not yet available.
    const MethodRoutines* routines;
};

// The twelve method ids in index order, ended by an entry whose id is null.
extern const MethodInfo MethodTable[kMethodCount + 1];

// The index whose id equals the five bytes (case matters), or -1.
int FindMethodIndex(const uint8_t id[5]);

struct EntryDataResult {
    uint16_t crc;         // CRC-16 of every byte produced and written
    bool writeFailed;     // the output could not be written; see writeError
    uint32_t writeError;  // the system's error code of the failed write
    bool notAvailable;    // no decoder for this method: nothing was written
    // The compressed data (or a stored entry's bytes) ran out before the
    // entry was complete: the entry is damaged, whatever its CRC says.
    bool dataEnded;
};

// Where produced bytes go: normally the output file; the command-line tool
// also decodes ahead into memory.
class ByteSink {
public:
    // False when the bytes could not be taken; the system's last error says why.
    virtual bool Put(const uint8_t* bytes, uint32_t count) = 0;

protected:
    ~ByteSink() {}
};

// Decoder state for one thread: tables, window and input block. The
// program's own one is used by ExtractEntryData; others come from NewDecoder.
struct Decoder;
Decoder* NewDecoder();
void DeleteDecoder(Decoder* decoder);

// As ExtractEntryData, with a decoder and a sink of the caller's.
EntryDataResult ExtractEntryDataTo(Decoder& decoder, SfxApp& app, ByteSink& sink,
                                   uint32_t originalSize, uint32_t compressedSize,
                                   const WideChar* name, uint32_t methodIndex);

// Produces the entry's data from app.archiveFile (standing on the entry's
// compressed data) into `output`. `name` becomes app.currentOutput while the
// data is produced. Progress goes through UpdateProgress, and the loops stop
// as soon as they see app.progress.continueFlag cleared (within one chunk of
// output). Stops at the first failed write; the CRC covers the bytes written.
// A damaged stream may produce more than originalSize bytes: its last match is
// copied whole, and those bytes are written and counted too.
EntryDataResult ExtractEntryData(SfxApp& app, DiskFile& output, int32_t originalSize,
                                 uint32_t compressedSize, const WideChar* name,
                                 uint32_t methodIndex);
