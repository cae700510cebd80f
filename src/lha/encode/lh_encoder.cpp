// The encoder's entry points: its memory, and the loop that reads the input,
// has it parsed into tokens and the tokens written in blocks.
#include "lha/encode/lh_encoder.h"
#include "lha/encode/lh_encoder_testing.h"

#include <stdlib.h>
#include <string.h>

#include "lha/encode/encoder_core.h"
#include "lha/method.h"

using namespace lh_encode;

namespace {

// Index = effort; numbers from the corpus of bench/encode (C headers and
// shared libraries) and the text, binary and image trees beside it. Even
// effort 1 matches lazily: greedy matching wrote 2-4% more, more than the
// Java library, for little time saved. 1 to 6 search hash chains, deeper
// as the effort grows (6 takes about 1.4x the time of 1 and writes 1.5%
// less), and look a second position ahead where the first came close
// (within 8 bits; 1 within 4, a quarter as many second searches). 1
// to 3 walk a quarter of the chain once a match of 16 (24) is found: long
// matches gain little from the rest of the walk. The quick efforts weigh
// blocks by an estimate of their cost instead of building their codes.
// 7 to 9 parse by price: 7 over every match of 16 chain candidates (2.5x
// the time of 6, 1.4% less), 8 and 9 over binary trees, which find more
// per unit of time once searches go deep (9: 5x the time of 6, 2.6% less).
// Price parsing over chains as short as effort 6's wrote no less than
// lazy matching, in twice the time. Effort 9 also cuts blocks by a search
// over their cost and parses each block again with prices from its own
// counts, over segments twice as long (0.3-0.4% less on programs and
// prose, for about twice its time); its trees are searched 48 deep and to
// the longest match (0.05% less on programs and prose, little time).
constexpr Profile kProfiles[10] = {
    // parser, hash bits, depth, nice, good, lazyBelow, second step within, passes, block unit, span, block passes, rough block cost
    {kLazy, 16, 48, 128, 65535, 64, 8, 0, 2048, 8, 0, true},  // 0: effort 0 means 6
    {kLazy, 16, 12, 64, 16, 32, 4, 0, 4096, 4, 0, true},
    {kLazy, 16, 20, 64, 24, 32, 8, 0, 4096, 4, 0, true},
    {kLazy, 16, 20, 96, 65535, 48, 8, 0, 2048, 8, 0, true},
    {kLazy, 16, 24, 128, 65535, 64, 8, 0, 2048, 8, 0, true},
    {kLazy, 16, 32, 128, 65535, 64, 8, 0, 2048, 8, 0, true},
    {kLazy, 16, 48, 128, 65535, 64, 8, 0, 2048, 8, 0, true},
    {kPriced, 16, 16, 64, 65535, 0, 0, 1, 1024, 4, 0, false},
    {kPricedTrees, 16, 24, 96, 65535, 0, 0, 2, 1024, 4, 0, false},
    {kPricedTrees, 16, 48, 256, 65535, 0, 0, 3, 1024, 4, 3, false},
};

constexpr bool UnitsAtLeast(uint32_t least) {
    for (const Profile& p : kProfiles)
        if (p.blockUnit < least) return false;
    return true;
}
static_assert(UnitsAtLeast(kMinBlockUnit), "the splitter's cut list is sized for steps of kMinBlockUnit");

constexpr bool SpansAtMost(uint32_t most) {
    for (const Profile& p : kProfiles)
        if (p.blockSpan > most) return false;
    return true;
}
static_assert(SpansAtMost(kMaxBlockSpan), "the splitter keeps counts for kMaxBlockSpan + 2 step ends");

}  // namespace

namespace lh_encode {

const Profile& ProfileFor(int effort) { return kProfiles[effort > 9 ? 9 : effort]; }

// Always filling the buffer completely makes where segments end depend on
// the input alone, not on how the source cuts its reads.
bool Refill(LhEncoder& e, ByteSource& input, uint64_t* inputBytes) {
    MatchFinder& f = e.finder;
    uint32_t keepFrom = e.pos - f.base > f.window ? e.pos - f.window : f.base;
    if (keepFrom > f.base) {
        memmove(e.buffer, e.buffer + (keepFrom - f.base), e.end - keepFrom);
        f.base = keepFrom;
    }
    while (!e.eof && e.end - f.base < kBufferData) {
        uint32_t room = kBufferData - (e.end - f.base);
        int32_t got = input.Read(e.buffer + (e.end - f.base), room);
        if (got < 0) return false;
        if (got == 0) {
            e.eof = true;
        } else {
            e.end += static_cast<uint32_t>(got);
            *inputBytes += static_cast<uint32_t>(got);
        }
    }
    return true;
}

void RebaseIfDue(LhEncoder& e) {
    if (e.pos <= kRebaseAbove) return;
    // Chain and tree slots are positions modulo the window: moving by whole
    // windows keeps every position in its slot.
    uint32_t delta = (e.pos - kFirstPosition) & ~(MatchFinder::kMaxWindow - 1);
    e.finder.Rebase(delta);
    e.finder.base -= delta;
    e.end -= delta;
    e.pos -= delta;
}

bool StartStream(LhEncoder& e, const LhEncodeSettings& settings, ByteSink& output) {
    int bits = settings.windowBits;
    if (!LhEncodeSettingsUsable(settings)) return false;
    e.profile = ProfileFor(settings.effort == 0 ? 6 : settings.effort);
    e.shape = ShapeFor(bits);
    e.shape.cheapTables = e.profile.blockPasses != 0;
    e.giveUpAbove = settings.giveUpAbove;

    MatchFinder& f = e.finder;
    f.data = e.buffer;
    f.window = 1u << bits;
    f.hashShift = 32 - e.profile.hashBits;
    f.slotMask = f.window - 1;
    f.maxDepth = e.profile.depth;
    f.niceLength = e.profile.nice;
    f.goodLength = e.profile.good;
    // Where a window holds 8 KiB, the latest position is seldom another's
    // (and on the pinned input a deeper look wrote 2 bytes more).
    f.depth3 = e.profile.blockPasses != 0 && bits > 13 ? MatchFinder::kDepth3 : 1;
    f.hash3Shift = 32 - (e.profile.parser == kPricedTrees ? MatchFinder::kMaxHash3Bits : MatchFinder::kHash3Bits);

    // Start past everything a previous entry left in the tables.
    if (e.nextEntry > kRebaseAbove) {
        memset(f.head, 0, (size_t(1) << MatchFinder::kMaxHashBits) * 4);
        memset(f.head3, 0, (size_t(1) << MatchFinder::kMaxHash3Bits) * 4);
        memset(f.tree, 0, 2 * size_t(MatchFinder::kMaxWindow) * 4);
        e.nextEntry = kFirstPosition;
    }
    e.pos = e.nextEntry;
    e.end = e.pos;
    f.base = e.pos;
    e.eof = false;
    e.history = 0;
    e.tokenCount = 0;
    e.haveStats = false;
    e.hasPending = false;
    ResetLazyPrices(e);
    e.out.Start(&output);
    return true;
}

// Everything before the history must be out of the finder's reach, as in a
// fresh stream: so the segment's positions start more than a window past
// the end of what the finder has seen.
void StartNextSegment(LhEncoder& e) {
    MatchFinder& f = e.finder;
    uint32_t h = e.end - f.base < f.window ? e.end - f.base : f.window;
    memmove(e.buffer, e.buffer + (e.end - h - f.base), h);
    uint32_t start = e.end + MatchFinder::kMaxWindow + 1 + h;
    f.base = start - h;
    e.pos = start;
    e.end = start;
    e.eof = false;
    e.history = h;
    e.tokenCount = 0;
    e.haveStats = false;
    e.hasPending = false;
    ResetLazyPrices(e);
}

void LoadHistory(LhEncoder& e, const uint8_t* history, uint32_t historyBytes) {
    MatchFinder& f = e.finder;
    uint32_t h = historyBytes < f.window ? historyBytes : f.window;
    if (h > 0) memcpy(e.buffer, history + (historyBytes - h), h);
    uint32_t start = e.pos + h;
    f.base = start - h;
    e.pos = start;
    e.end = start;
    e.history = h;
}

// The same insertions the parsers make, so that the finder holds what it
// would have held had the history been parsed.
void PrimeHistory(LhEncoder& e) {
    MatchFinder& f = e.finder;
    for (uint32_t p = e.pos - e.history; p < e.pos; p++) {
        uint32_t left = e.end - p;
        if (left < uint32_t(kMinMatch)) break;
        if (e.profile.parser == kPricedTrees) {
            f.TreeSearchInsert(p, left < uint32_t(kMaxMatch) ? left : uint32_t(kMaxMatch), e.matches);
        } else {
            f.ChainInsert(p);
        }
    }
    e.history = 0;
}

}  // namespace lh_encode

bool LhEncodeSettingsUsable(const LhEncodeSettings& settings) {
    // The windows this encoder makes are the method table's encodable rows
    // of its family.
    const Method* method = EncodableMethod(kMethodDecoded, settings.windowBits);
    return method != nullptr && method->family == kFamilyStaticHuffman && settings.segmentBytes >= kLhHistoryBytes;
}

LhEncoder* NewLhEncoder() {
    LhEncoder* e = static_cast<LhEncoder*>(calloc(1, sizeof(LhEncoder)));
    if (e == nullptr) return nullptr;
    e->buffer = static_cast<uint8_t*>(calloc(kBufferData + kBufferSlack, 1));
    e->finder.head = static_cast<uint32_t*>(calloc(size_t(1) << MatchFinder::kMaxHashBits, 4));
    e->finder.chain = static_cast<uint16_t*>(calloc(MatchFinder::kMaxWindow, 2));
    e->finder.head3 = static_cast<uint32_t*>(calloc(size_t(1) << MatchFinder::kMaxHash3Bits, 4));
    e->finder.tree = static_cast<uint32_t*>(calloc(2 * size_t(MatchFinder::kMaxWindow), 4));
    e->tokens = static_cast<Token*>(malloc(kTokenCapacity * sizeof(Token)));
    e->matches = static_cast<Match*>(malloc(kMatchCapacity * sizeof(Match)));
    e->matchFirst = static_cast<uint32_t*>(malloc(kSegmentSlots * sizeof(uint32_t)));
    e->matchCount = static_cast<uint16_t*>(malloc(kSegmentSlots * sizeof(uint16_t)));
    e->cost = static_cast<uint32_t*>(malloc(kSegmentSlots * sizeof(uint32_t)));
    e->fromLength = static_cast<uint16_t*>(malloc(kSegmentSlots * sizeof(uint16_t)));
    e->fromP = static_cast<uint16_t*>(malloc(kSegmentSlots * sizeof(uint16_t)));
    e->segmentTokens = static_cast<Token*>(malloc(kSegmentSlots * sizeof(Token)));
    e->trialTokens = static_cast<Token*>(malloc(kSegmentSlots * sizeof(Token)));
    e->segmentCuts = static_cast<uint32_t*>(malloc(kCostSteps * sizeof(uint32_t)));
    e->stepPairs = static_cast<uint32_t*>(malloc(size_t(kCostSteps) * kStepPairs * sizeof(uint32_t)));
    e->stepPairCount = static_cast<uint32_t*>(malloc(kCostSteps * sizeof(uint32_t)));
    e->xlog = static_cast<uint32_t*>(malloc((kMaxBlockCodes + 1) * sizeof(uint32_t)));
    if (e->xlog != nullptr) MakeXLogTable(e->xlog);
    e->stepBest = static_cast<uint64_t*>(malloc((kCostSteps + 1) * sizeof(uint64_t)));
    e->stepFrom = static_cast<uint32_t*>(malloc((kCostSteps + 1) * sizeof(uint32_t)));
    e->nextEntry = kFirstPosition;
    if (!e->segmentTokens || !e->trialTokens || !e->segmentCuts || !e->stepPairs || !e->stepPairCount || !e->xlog || !e->stepBest || !e->stepFrom ||
        !e->buffer || !e->finder.head || !e->finder.head3 || !e->finder.chain || !e->finder.tree || !e->tokens ||
        !e->matches || !e->matchFirst || !e->matchCount || !e->cost || !e->fromLength || !e->fromP) {
        DeleteLhEncoder(e);
        return nullptr;
    }
    return e;
}

void DeleteLhEncoder(LhEncoder* e) {
    if (e == nullptr) return;
    free(e->buffer);
    free(e->finder.head);
    free(e->finder.head3);
    free(e->finder.chain);
    free(e->finder.tree);
    free(e->tokens);
    free(e->matches);
    free(e->matchFirst);
    free(e->matchCount);
    free(e->cost);
    free(e->fromLength);
    free(e->fromP);
    free(e->segmentTokens);
    free(e->trialTokens);
    free(e->segmentCuts);
    free(e->stepPairs);
    free(e->stepPairCount);
    free(e->xlog);
    free(e->stepBest);
    free(e->stepFrom);
    free(e);
}

void LhEncoderMovePositionsForTest(LhEncoder& e, uint32_t ahead) {
    e.nextEntry = kRebaseAbove - ahead + 1;
}

uint64_t EncoderMemoryBytes(const LhEncoder&) {
    return sizeof(LhEncoder) + kBufferData + kBufferSlack +
           (uint64_t(1) << MatchFinder::kMaxHashBits) * 4 + (uint64_t(1) << MatchFinder::kMaxHash3Bits) * 4 +
           uint64_t(MatchFinder::kMaxWindow) * (2 + 8) +
           uint64_t(kTokenCapacity) * sizeof(Token) + uint64_t(kMatchCapacity) * sizeof(Match) +
           uint64_t(kSegmentSlots) * (4 + 2 + 4 + 2 + 2 + 2 * sizeof(Token)) +
           uint64_t(kCostSteps) * (4 + kStepPairs * 4 + 4) + uint64_t(kCostSteps + 1) * (8 + 4) +
           uint64_t(kMaxBlockCodes + 1) * 4;
}

namespace {

// The input one segment at a time: at most `segment` bytes, then an end.
// Looks one byte ahead to tell whether more input follows a full segment.
class SegmentSource final : public ByteSource {
public:
    SegmentSource(ByteSource& inner, uint32_t segment) : inner_(inner), segment_(segment), left_(segment) {}

    int32_t Read(uint8_t* into, uint32_t count) override {
        if (left_ == 0 || count == 0) return 0;
        if (count > left_) count = left_;
        if (peeked_) {
            peeked_ = false;
            into[0] = peek_;
            left_--;
            return 1;
        }
        if (ended_) return 0;
        int32_t got = inner_.Read(into, count);
        if (got == 0) ended_ = true;
        if (got > 0) left_ -= static_cast<uint32_t>(got);
        return got;
    }

    // Once a segment has been read to its end: 1 when input follows, 0 when
    // it has ended, -1 when reading failed.
    int MoreFollows() {
        if (ended_) return 0;
        int32_t got = inner_.Read(&peek_, 1);
        if (got < 0) return -1;
        if (got == 0) {
            ended_ = true;
            return 0;
        }
        peeked_ = true;
        return 1;
    }

    void NextSegment() { left_ = segment_; }

private:
    ByteSource& inner_;
    uint32_t segment_;
    uint32_t left_;
    bool ended_ = false;
    bool peeked_ = false;
    uint8_t peek_ = 0;
};

struct Progress {
    LhEncodeListener* listener;
    uint64_t next;
};

// Parses the segment whose input `input` gives (to its end) and writes its
// blocks but the last.
LhEncodeStatus CodeSegment(LhEncoder& e, ByteSource& input, uint64_t* inputBytes, const CancelToken* cancel,
                           Progress& progress) {
    bool primed = false;
    for (;;) {
        if (cancel != nullptr && cancel->Cancelled()) return LhEncodeStatus::kCancelled;
        // Parsed is as far as this stream has got: what was read beyond it
        // is still waiting in the buffer.
        if (progress.listener != nullptr) {
            uint64_t done = *inputBytes - (e.end - e.pos);
            if (done >= progress.next) {
                progress.listener->InputDone(done);
                progress.next = done + kLhProgressStep;
            }
        }
        if (!Refill(e, input, inputBytes)) return LhEncodeStatus::kReadFailed;
        if (!primed) {
            PrimeHistory(e);
            primed = true;
        }
        RebaseIfDue(e);
        if (e.pos >= e.end) break;
        Parse(e, ParseStop(e));
        if (e.tokenCount >= kFlushAt && !FlushBlocks(e, false)) {
            return e.out.Failed() ? LhEncodeStatus::kWriteFailed : LhEncodeStatus::kDidNotShrink;
        }
    }
    if (!FlushBlocks(e, true)) return e.out.Failed() ? LhEncodeStatus::kWriteFailed : LhEncodeStatus::kDidNotShrink;
    return LhEncodeStatus::kOk;
}

LhEncodeResult Finish(LhEncoder& e, LhEncodeResult result, LhEncodeStatus status) {
    e.nextEntry = e.end + MatchFinder::kMaxWindow + 1;
    result.status = status;
    result.outputBytes = e.out.BytesSoFar();
    if (e.out.Failed()) {
        result.status = LhEncodeStatus::kWriteFailed;
        result.error = e.out.Error();
    } else if (status == LhEncodeStatus::kOk && result.outputBytes > e.giveUpAbove) {
        result.status = LhEncodeStatus::kDidNotShrink;
    }
    return result;
}

LhEncodeStatus WriteFailure(const LhEncoder& e) {
    return e.out.Failed() ? LhEncodeStatus::kWriteFailed : LhEncodeStatus::kDidNotShrink;
}

}  // namespace

LhEncodeResult EncodeLh(LhEncoder& e, ByteSource& input, ByteSink& output,
                        const LhEncodeSettings& settings, const CancelToken* cancel,
                        LhEncodeListener* progress) {
    LhEncodeResult result = {LhEncodeStatus::kOk, 0, 0, 0};
    if (!StartStream(e, settings, output)) {
        result.status = LhEncodeStatus::kBadSettings;
        return result;
    }
    SegmentSource segments(input, settings.segmentBytes);
    Progress told = {progress, kLhProgressStep};
    for (bool first = true;; first = false) {
        if (!first) StartNextSegment(e);
        LhEncodeStatus status = CodeSegment(e, segments, &result.inputBytes, cancel, told);
        if (status != LhEncodeStatus::kOk) return Finish(e, result, status);
        int more = segments.MoreFollows();
        if (more < 0) return Finish(e, result, LhEncodeStatus::kReadFailed);
        if (!WriteLastBlock(e, more == 0, 0)) return Finish(e, result, WriteFailure(e));
        if (more == 0) break;
        segments.NextSegment();
    }
    e.out.Finish();
    if (progress != nullptr) progress->InputDone(result.inputBytes);
    return Finish(e, result, LhEncodeStatus::kOk);
}

LhEncodeResult EncodeLhSegment(LhEncoder& e, const LhSegmentInput& input, ByteSink& output,
                               const LhEncodeSettings& settings, const CancelToken* cancel,
                               LhEncodeListener* progress, uint64_t* bits) {
    LhEncodeResult result = {LhEncodeStatus::kOk, 0, 0, 0};
    *bits = 0;
    if (!StartStream(e, settings, output)) {
        result.status = LhEncodeStatus::kBadSettings;
        return result;
    }
    e.giveUpAbove = ~uint64_t(0);
    if (input.historyBytes != 0) LoadHistory(e, input.history, input.historyBytes);
    MemorySource source(input.data, input.dataBytes);
    Progress told = {progress, kLhProgressStep};
    LhEncodeStatus status = CodeSegment(e, source, &result.inputBytes, cancel, told);
    if (status != LhEncodeStatus::kOk) return Finish(e, result, status);
    if (progress != nullptr) progress->InputDone(result.inputBytes);
    if (input.last) {
        result.outputBytes = e.out.BytesSoFar();
        return result;
    }
    if (!WriteLastBlock(e, false, 0)) return Finish(e, result, WriteFailure(e));
    *bits = e.out.BitsSoFar();
    e.out.Finish();
    return Finish(e, result, LhEncodeStatus::kOk);
}

LhEncodeResult FinishLhSegment(LhEncoder& e, uint32_t startBit, uint64_t* bits) {
    LhEncodeResult result = {LhEncodeStatus::kOk, 0, 0, 0};
    *bits = 0;
    if (!WriteLastBlock(e, true, startBit)) return Finish(e, result, WriteFailure(e));
    *bits = e.out.BitsSoFar();
    e.out.Finish();
    return Finish(e, result, LhEncodeStatus::kOk);
}

bool LhBitJoiner::Append(const uint8_t* bytes, uint64_t bits) {
    uint32_t shift = static_cast<uint32_t>(bits_ % 8);
    uint64_t whole = bits / 8;
    uint32_t rest = static_cast<uint32_t>(bits % 8);
    bool ok = true;
    if (shift == 0) {
        for (uint64_t i = 0; i < whole && ok; i++) ok = Put(bytes[i]);
        partial_ = rest ? static_cast<uint8_t>(bytes[whole] & (0xFF00u >> rest)) : 0;
    } else {
        uint32_t carry = partial_;
        for (uint64_t i = 0; i < whole && ok; i++) {
            ok = Put(static_cast<uint8_t>(carry | (bytes[i] >> shift)));
            carry = (bytes[i] << (8 - shift)) & 0xFF;
        }
        if (rest != 0) {
            uint32_t last = bytes[whole] & (0xFF00u >> rest);
            carry |= last >> shift;
            if (shift + rest >= 8) {
                ok = ok && Put(static_cast<uint8_t>(carry));
                carry = (last << (8 - shift)) & 0xFF;
            }
        }
        partial_ = static_cast<uint8_t>(carry);
    }
    bits_ += bits;
    return ok;
}

bool LhBitJoiner::Finish() {
    if (bits_ % 8 != 0 && !Put(partial_)) return false;
    partial_ = 0;
    bits_ = (bits_ + 7) / 8 * 8;
    return Drain();
}

bool LhBitJoiner::Drain() {
    uint32_t n = used_;
    used_ = 0;
    return n == 0 || output_.Put(buffer_, n);
}
