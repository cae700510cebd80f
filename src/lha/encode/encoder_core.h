// The inside of the encoder, for its own files and its tests: the state of
// one encoder, the two parsers that turn input into tokens, the price model
// the priced parser weighs tokens with, and the block splitter that cuts the
// tokens into blocks and writes them. Callers use lh_encoder.h only.
//
// One stream runs: StartStream, then for each segment of the input (after
// the first, StartNextSegment or LoadHistory) Refill, PrimeHistory, then
// Refill and Parse in turns until the segment ends (FlushBlocks whenever
// kFlushAt tokens have gathered), then FlushBlocks(final) and
// WriteLastBlock; at the end the bit writer's Finish.
#pragma once

#include <stdint.h>

#include "lha/encode/bit_writer.h"
#include "lha/encode/block_writer.h"
#include "lha/encode/lh_encoder.h"
#include "lha/encode/match_finder.h"

namespace lh_encode {

// kPriced parses by price over all matches of hash chains, kPricedTrees
// over those of binary trees, which find more but cost more to keep.
enum Parser : uint8_t { kLazy, kPriced, kPricedTrees };

struct Profile {
    Parser parser;
    uint8_t hashBits;
    uint16_t depth;       // candidates per position
    uint16_t nice;        // a match this long is taken at once
    uint16_t good;        // lazy: a match this long searches a quarter as deep for a longer one
    uint16_t lazyBelow;   // lazy: look further only below this length
    uint8_t secondWithin; // lazy: look a second position ahead where the first came within this many bits (0: never)
    uint8_t passes;       // priced: parses of each segment with updated prices
    uint16_t blockUnit;   // tokens per step of the block splitter
    uint8_t blockSpan;    // steps it looks ahead
    // Priced: parses of each block with prices from its own counts; when
    // not 0, blocks are also cut by ChooseCutsByCost.
    uint8_t blockPasses;
    bool roughBlockCost;  // the splitter weighs blocks by their entropy instead of their codes
};

// The profile of an effort (0 means the default).
const Profile& ProfileFor(int effort);

// A 3-byte match this far back costs more than three literals.
const uint32_t kTooFarForThree = 4096;

const uint32_t kLookahead = 128 * 1024;        // fresh input held beyond the window
const uint32_t kBufferData = MatchFinder::kMaxWindow + kLookahead;
const uint32_t kBufferSlack = 16;              // word-wide compares and hashes read past the end
const uint32_t kFlushAt = 128 * 1024;          // tokens gathered before blocks are chosen
const uint32_t kTokenCapacity = kFlushAt + kLookahead + kMaxMatch + kMaxBlockCodes;
// Positions the priced parser plans at once: half as many when its blocks
// are not parsed again (effort 8 was no smaller with more).
const uint32_t kOptimalSegment = 64 * 1024;
const uint32_t kSegmentSlots = kOptimalSegment + kMaxMatch + 1;
const uint32_t kMatchesPerPosition = 8;  // on average over a segment
const uint32_t kMatchCapacity = kMatchesPerPosition * kOptimalSegment;
const uint32_t kMaxMatchesPerPosition = kMaxMatch;
// The splitter's steps are never shorter than this, which bounds the blocks
// one flush can cut.
const uint32_t kMinBlockUnit = 1024;
const uint32_t kMaxBlockSpan = 8;  // steps the splitter looks ahead
const uint32_t kMaxCuts = kTokenCapacity / kMinBlockUnit + 2;
// The search by cost weighs cuts every kCostUnit tokens: finer than the
// greedy walk's steps, which build codes at every step (32 against 128:
// 0.1-0.15% less on programs and prose).
const uint32_t kCostUnit = 32;
const uint32_t kCostSteps = kTokenCapacity / kCostUnit + 2;
const uint32_t kStepPairs = kCostUnit + kMaxPositionSlots;  // symbols a step can use
// Fresh positions start here, past every window, so 0 always means "none".
const uint32_t kFirstPosition = MatchFinder::kMaxWindow + 1;
const uint32_t kRebaseAbove = 0xC0000000u;
const uint16_t kForced = 0x8000;  // segment position whose one match must be taken

// Prices in sixteenths of a bit.
struct Prices {
    uint32_t c[kNumCodes];
    uint32_t slot[kMaxPositionSlots];  // slot code and its extra bits
};

}  // namespace lh_encode

struct LhEncoder {
    lh_encode::MatchFinder finder;
    lh_encode::Profile profile;
    lh_encode::StreamShape shape;
    uint64_t giveUpAbove;

    uint8_t* buffer;  // kBufferData + kBufferSlack
    uint32_t end;     // position after the last byte read
    uint32_t pos;     // next position to parse
    uint32_t nextEntry;
    uint32_t history;  // bytes before the segment's first position to prime the finder with
    bool eof;
    // Lazy parser: the match already found (and inserted) at pos when a
    // segment ended on it.
    lh_encode::Match pending;
    bool hasPending;
    // Lazy parser: once enough tokens are counted (in stats), matches are
    // weighed by the prices of the tokens so far instead of fixed guesses.
    uint32_t lazyCounted;   // tokens counted since the prices were made
    bool lazyPriced;
    uint32_t literalPrice;  // average, in sixteenths of a bit

    lh_encode::Token* tokens;
    uint32_t tokenCount;

    // Priced parser: matches of the segment's positions, and the
    // cheapest way found to each position.
    lh_encode::Match* matches;
    uint32_t* matchFirst;
    uint16_t* matchCount;
    uint32_t* cost;
    uint16_t* fromLength;
    uint16_t* fromP;
    // Both parsers: the counts their prices come from, and the prices.
    lh_encode::BlockCounts stats;
    bool haveStats;
    lh_encode::Prices prices;

    // Priced parser: the segment's tokens before its blocks are parsed
    // again, a block's new parse, and the blocks the segment is cut into.
    lh_encode::Token* segmentTokens;
    lh_encode::Token* trialTokens;
    uint32_t* segmentCuts;
    // Splitter by cost: the counts of each step, and the cheapest cuts.
    uint32_t* stepPairs;  // kStepPairs per step
    uint32_t* stepPairCount;
    uint64_t* stepBest;
    uint32_t* stepFrom;
    uint32_t* xlog;  // kMaxBlockCodes + 1: 16 * c * log2(c)

    // Block splitter.
    lh_encode::BlockCounts unitCounts, blockCounts, mergedCounts, aheadCounts, startCounts, lookCounts;
    lh_encode::BlockCounts stepCounts[lh_encode::kMaxBlockSpan + 2];  // the walk's counts at step ends
    lh_encode::BlockCounts lastCounts;  // of the tokens FlushBlocks(final) left
    uint32_t cuts[lh_encode::kCostSteps];
    uint32_t searchedCuts[lh_encode::kCostSteps];
    lh_encode::BlockPlan plan;
    lh_encode::BitWriter out;
};

namespace lh_encode {

// ---- input (lh_encoder.cpp)

// Sets the encoder up for a new stream into output; false for settings it
// cannot honour.
bool StartStream(LhEncoder& e, const LhEncodeSettings& settings, ByteSink& output);

// Keeps one window of history before e.pos and fills the rest of the
// buffer; adds what it read to *inputBytes. False when the source failed.
bool Refill(LhEncoder& e, ByteSource& input, uint64_t* inputBytes);

// Where parsing may go now: the input's end once it is all read, otherwise
// far enough before it that every match can reach its longest.
inline uint32_t ParseStop(const LhEncoder& e) { return e.eof ? e.end : e.end - (kMaxMatch + 8); }

// Renumbers positions when they near the top of 32 bits.
void RebaseIfDue(LhEncoder& e);

// A new segment, coded as a stream of its own would be but with the last
// window of the input so far (at most historyBytes) kept as its history:
// what is in the buffer (StartNextSegment) or given (LoadHistory, after
// StartStream). Either way the history lies just before e.pos and
// PrimeHistory, after the segment's first Refill, puts it in the finder.
void StartNextSegment(LhEncoder& e);
void LoadHistory(LhEncoder& e, const uint8_t* history, uint32_t historyBytes);
void PrimeHistory(LhEncoder& e);

// ---- parsers: tokens for [e.pos, stop) appended at e.tokens + e.tokenCount,
// e.pos moved on. The priced parser may stop earlier (one segment a call).

void ParseLazy(LhEncoder& e, uint32_t stop);       // parse_lazy.cpp
void ResetLazyPrices(LhEncoder& e);
void ParsePriced(LhEncoder& e, uint32_t stop);     // parse_priced.cpp
inline void Parse(LhEncoder& e, uint32_t stop) {
    if (e.profile.parser == kLazy) {
        ParseLazy(e, stop);
    } else {
        ParsePriced(e, stop);
    }
}

// ---- price model (prices.cpp)

// 16 * log2(x) for x >= 1, in integers only.
uint32_t Log2x16(uint32_t x);
// The prices of a stream whose symbols come with these counts.
void MakePrices(const BlockCounts& counts, int slots, Prices* prices);

// ---- block splitter (block_splitter.cpp)

// Where the gathered tokens e.tokens[0, e.tokenCount) end blocks: writes
// the ends into e.cuts in ascending order and returns how many. Every block
// holds 1 to kMaxBlockCodes tokens. When final the last cut is at
// e.tokenCount; otherwise the tokens after the last cut are left to grow
// into a block with the tokens to come.
uint32_t ChooseBlocks(LhEncoder& e, bool final);

// The cheapest cuts of tokens[0, n) into blocks of whole steps (kCostUnit
// tokens) by an estimate of their bits, the last cut at n; returns how many
// (cost_splitter.cpp). The search the profiles with blockPasses use.
uint32_t ChooseCutsByCost(LhEncoder& e, const Token* tokens, uint32_t n, uint32_t* cuts);

// Nearly 16 * BlockBits, in a fraction of its time: the entropy of the
// counts, a price per table entry and one per block, without building the
// codes. xlog comes from MakeXLogTable. Both splitters weigh blocks by it
// (ChooseCutsByCost keeps the same sum up to date as steps are added).
const uint64_t kEntryPrice = 56;        // a code length, or the zero run past an unused one
const uint64_t kBlockPrice = 16 * 100;  // the size field and the tables' fixed parts
void MakeXLogTable(uint32_t* xlog);     // xlog[c] = 16 * c * log2(c), c <= kMaxBlockCodes
uint64_t EstimateBlockBits(const BlockCounts& counts, int slots, const uint32_t* xlog);

// The cuts of the gathered tokens as ChooseBlocks gives them; for profiles
// with blockPasses, the cheaper of those and ChooseCutsByCost's.
uint32_t ChooseCuts(LhEncoder& e, bool final);

// Writes the blocks ChooseCuts chose and keeps the tokens it left; when
// final, those of the last block, for WriteLastBlock. False when writing
// failed or the output passed e.giveUpAbove.
bool FlushBlocks(LhEncoder& e, bool final);

// Writes what FlushBlocks(final) left as one block. When it ends the
// stream, its plan makes the stream end inside a byte, the stream's bits
// before e.out's being startBit (0..7).
bool WriteLastBlock(LhEncoder& e, bool endsStream, uint32_t startBit);

// Readers disagree on how a stream may end: the last block's plan for
// counts, changed (by a symbol counted but never written) where needed so
// that the stream ends inside a byte after bitsBefore bits. Returns false
// when no such change was found (the plan is then that of the counts).
bool PlanLastBlock(uint64_t bitsBefore, BlockCounts* counts, const StreamShape& shape, BlockPlan* plan);

}  // namespace lh_encode
