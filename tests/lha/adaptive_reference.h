// A plain, slow transcription of the -lh1-, -lh2-, -lzs- and -lz5- decoders
// as the format describes them: a 16-bit bitBuffer fed one byte at a time, a
// ring window of windowSize bytes, one routine call per code, and the
// adaptive trees exactly as the algorithm is written. The engine's decoders
// must give the same bytes for every input, damaged ones included, so the
// tests compare the two over many streams.
//
// The reference applies the same hostile-stream rules as the engine (see
// src/lha/lh_adaptive.h); they never change the result of a stream whose
// trees stay well formed, which is every stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo_reference {

using Bytes = std::vector<uint8_t>;

static const int kTreeSlots = 884;
static const int kCharRoot = 0;
static const int kPositionRoot = 628;
static const int kPositionSymbols = 314;  // symbolNode index of position code 0

// The adaptive character and position trees.
struct AdaptiveTrees {
    uint16_t nodeFreq[kTreeSlots];
    int16_t nodeChild[kTreeSlots];
    int16_t nodeParent[kTreeSlots];
    int16_t nodeBlock[kTreeSlots];
    int16_t blockLeader[kTreeSlots];
    int16_t freeBlocks[kTreeSlots];
    int16_t symbolNode[442];
    int32_t freeBlockTop;
    uint32_t charCount;
    uint16_t maxMatch;
    int32_t escapeCode;
    int32_t lastPositionNode;
    uint16_t positionTotal;
    uint32_t nextLeafAt;
    uint32_t positionLimit;
    int32_t highestBlockTop;  // the most block numbers taken at once (tests look)

    void StartCharTree();
    void StartPositionTree(uint32_t windowBits);
    void RebuildTree(int start, int end);
    int IncrementNode(int p);
    void UpdateCharCode(uint32_t sym);
    void UpdatePositionCode(uint32_t k);
    void AddPositionLeaf(uint32_t k);
    // The position leaves that must exist once outputCount bytes are out.
    void GrowPositionTree(uint32_t outputCount);

    // Checks the tree's ordering, sibling, parent and block invariants over
    // slots start to end - 1; an empty string when they hold.
    const char* Check(int start, int end) const;
};

// The bit input and the ring-window decode loop, one byte fetched at a time.
struct ReferenceMachine {
    const Bytes* data = nullptr;
    size_t position = 0;  // next byte of data; past its end every byte is 0
    size_t fetched = 0;   // bytes fetched, the zeros past the end too
    bool bitInput = false;  // false for -lz5-, which takes whole bytes
    uint16_t bitBuffer = 0;
    uint8_t subBitBuffer = 0;
    uint8_t bitCount = 0;

    uint8_t FetchByte();
    void FillBits(uint32_t n);
    uint16_t GetBits(uint32_t n);
    void StartBitInput();

    std::vector<uint8_t> window;
    uint32_t windowBits = 0;
    uint32_t writeIndex = 0;
    uint32_t outputCount = 0;

    AdaptiveTrees trees;
    // -lzs- and -lz5-.
    int32_t matchPosition = 0;
    int32_t flagByte = 0;
    int32_t flagCount = 0;
};

// The LZSS methods' routines (lzss_reference.cpp).
void StartLzsReference(ReferenceMachine& m);
uint16_t DecodeCodeLzsReference(ReferenceMachine& m);
uint16_t DecodePositionLzsReference(ReferenceMachine& m);
void StartLz5Reference(ReferenceMachine& m);
uint16_t DecodeCodeLz5Reference(ReferenceMachine& m);
uint16_t DecodePositionLz5Reference(ReferenceMachine& m);

struct ReferenceResult {
    Bytes output;  // every byte produced, the last match whole
    uint16_t crc;
    bool overran;  // the codes used bits past the end of the compressed data
};

// Decodes one entry of method "lh1", "lh2", "lzs" or "lz5" (the id without
// dashes): `compressed` is the entry's compressed data (zero bits follow
// it), originalSize the header's size. It stops once originalSize or
// `limit` bytes are out, whichever comes first.
ReferenceResult ReferenceDecode(const std::string& method, const Bytes& compressed, uint64_t originalSize,
                                uint64_t limit = UINT64_MAX);

// ---- pieces the encoders and tests share ---------------------------------

// The fixed -lh1- position code: code length of each of the 64 codes.
void FixedPositionLengths(uint8_t lengths[64]);

}  // namespace kivo_reference
