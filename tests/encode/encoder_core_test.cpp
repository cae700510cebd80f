// The encoder's middle on its own: what the match finders offer, the tokens
// the parsers make of an input, the bits a block plan promises, and where
// the splitter cuts. Each check fails as an assertion, not by corrupting a
// stream that some later step trips over.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "encode_support.h"
#include "lha/encode/encoder_core.h"
#include "lha/encode/huffman.h"

namespace encode_test {
namespace {

using namespace lh_encode;

struct EncoderDeleter {
    void operator()(LhEncoder* e) const { DeleteLhEncoder(e); }
};
using EncoderPtr = std::unique_ptr<LhEncoder, EncoderDeleter>;

LhEncodeSettings Settings(int windowBits, int effort) {
    LhEncodeSettings s;
    s.windowBits = static_cast<uint8_t>(windowBits);
    s.effort = static_cast<uint8_t>(effort);
    return s;
}

// The tokens a parser makes of the whole input, run the way a stream runs
// it but with the tokens taken away instead of written.
std::vector<Token> TokensOf(const Bytes& input, int windowBits, int effort) {
    EncoderPtr e(NewLhEncoder());
    static const uint8_t kNothing = 0;
    MemorySource source(input.empty() ? &kNothing : input.data(), input.size());
    DiscardSink sink;
    EXPECT_TRUE(StartStream(*e, Settings(windowBits, effort), sink));
    uint64_t read = 0;
    std::vector<Token> tokens;
    for (;;) {
        EXPECT_TRUE(Refill(*e, source, &read));
        RebaseIfDue(*e);
        if (e->pos >= e->end) break;
        uint32_t before = e->pos;
        Parse(*e, ParseStop(*e));
        EXPECT_GT(e->pos, before) << "the parser made no progress";
        if (e->pos == before) break;
        tokens.insert(tokens.end(), e->tokens, e->tokens + e->tokenCount);
        e->tokenCount = 0;
    }
    EXPECT_EQ(read, input.size());
    return tokens;
}

// The bytes the tokens stand for; false (with the reason) at the first
// token no reader could follow.
bool Replay(const std::vector<Token>& tokens, uint32_t window, Bytes* out, std::string* why) {
    out->clear();
    for (size_t i = 0; i < tokens.size(); i++) {
        const Token& t = tokens[i];
        if (t.code < 256) {
            out->push_back(static_cast<uint8_t>(t.code));
            continue;
        }
        uint32_t length = t.code - 256 + kMinMatch;
        uint32_t distance = uint32_t(t.p) + 1;
        if (t.code >= kNumCodes || distance > window || distance > out->size()) {
            *why = "token " + std::to_string(i) + ": length " + std::to_string(length) + ", distance " +
                   std::to_string(distance) + " after " + std::to_string(out->size()) + " bytes";
            return false;
        }
        for (uint32_t k = 0; k < length; k++) out->push_back((*out)[out->size() - distance]);
    }
    return true;
}

// Inputs that reach the window's edge, long matches, runs and regime changes.
std::vector<NamedInput> ParserInputs(int windowBits) {
    std::vector<NamedInput> inputs;
    for (NamedInput& in : HardInputs(windowBits)) {
        if (in.name == "empty" || in.name == "one_byte" || in.name == "three_same" || in.name == "window" ||
            in.name == "max_distance" || in.name == "max_length" || in.name == "run_of_zero_then_text" ||
            in.name == "pattern_3" || in.name == "pattern_257" || in.name == "text" || in.name == "binary" ||
            in.name == "noise") {
            inputs.push_back(std::move(in));
        }
    }
    return inputs;
}

// ---- match finders

// kTreeDeep3: the tree with its 3-byte look going past the latest position.
enum class Finder { kChainSearch, kChainCollect, kTree, kTreeDeep3 };

// A finder over the test's own buffer, which holds the whole input: a
// candidate outside the window is still readable, so one taken shows up
// here as a wrong match instead of a read out of bounds. Positions start
// well past a window, so that 0 ("none") stays out of reach of a search
// that looks a little too far.
class FinderRun {
public:
    FinderRun(const Bytes& input, int windowBits, Finder kind) : input_(input), kind_(kind) {
        buffer_.assign(input.begin(), input.end());
        buffer_.resize(input.size() + kBufferSlack, 0);
        f_.data = buffer_.data();
        f_.base = 4 * MatchFinder::kMaxWindow;
        f_.window = 1u << windowBits;
        f_.hashShift = 32 - 16;
        f_.slotMask = f_.window - 1;
        f_.maxDepth = 256;
        f_.niceLength = kMaxMatch;
        head_.assign(size_t(1) << MatchFinder::kMaxHashBits, 0);
        head3_.assign(size_t(1) << MatchFinder::kHash3Bits, 0);
        chain_.assign(MatchFinder::kMaxWindow, 0);
        tree_.assign(2 * size_t(MatchFinder::kMaxWindow), 0);
        f_.head = head_.data();
        f_.head3 = head3_.data();
        f_.chain = chain_.data();
        f_.tree = tree_.data();
        if (kind == Finder::kTreeDeep3) f_.depth3 = MatchFinder::kDepth3;
    }

    // Runs the finder over every position and checks each match it returns;
    // counts how many reached exactly `window` back.
    void CheckAll(uint32_t* atWindowEdge) {
        *atWindowEdge = 0;
        const uint32_t end = f_.base + static_cast<uint32_t>(input_.size());
        Match found[kMaxMatch + 1];
        for (uint32_t pos = f_.base; pos + kMinMatch <= end; pos++) {
            uint32_t limit = std::min<uint32_t>(kMaxMatch, end - pos);
            uint32_t count = 0;
            switch (kind_) {
                case Finder::kChainSearch:
                    found[0] = f_.ChainSearch(pos, limit, f_.window, f_.maxDepth);
                    count = found[0].length != 0;
                    f_.ChainInsert(pos);
                    break;
                case Finder::kChainCollect: count = f_.ChainCollectInsert(pos, limit, found); break;
                case Finder::kTree:
                case Finder::kTreeDeep3: count = f_.TreeSearchInsert(pos, limit, found); break;
            }
            uint32_t before = 0;
            for (uint32_t k = 0; k < count; k++) {
                const Match& m = found[k];
                uint32_t at = pos - f_.base;
                uint32_t distance = uint32_t(m.p) + 1;
                ASSERT_LE(distance, f_.window) << "at " << at;
                ASSERT_LE(distance, at) << "at " << at;
                ASSERT_GE(m.length, kMinMatch) << "at " << at;
                ASSERT_LE(m.length, limit) << "at " << at;
                ASSERT_GT(m.length, before) << "at " << at << ": each match longer than the one before";
                ASSERT_TRUE(std::equal(input_.begin() + at, input_.begin() + at + m.length,
                                       input_.begin() + (at - distance)))
                    << "at " << at << ": length " << m.length << ", distance " << distance << " do not match";
                before = m.length;
                if (distance == f_.window) ++*atWindowEdge;
            }
        }
    }

private:
    const Bytes& input_;
    Finder kind_;
    MatchFinder f_;
    Bytes buffer_;
    std::vector<uint32_t> head_, head3_, tree_;
    std::vector<uint16_t> chain_;
};

TEST(MatchFinders, EveryMatchIsRealAndInsideTheWindow) {
    for (int bits : {13, 15, 16}) {
        const size_t w = size_t(1) << bits;
        // Noise, then the same noise again: its only matches are exactly one
        // window back, where an off-by-one shows; one byte longer, they are
        // one byte too far.
        auto twice = [](Bytes noise) {
            Bytes out = noise;
            out.insert(out.end(), noise.begin(), noise.end());
            return out;
        };
        std::vector<NamedInput> inputs = {
            {"text", kivo_test::TextLikeBytes(w * 2 + 5000, 61)},
            {"binary", BinaryLike(w + 7000)},
            {"run_then_text", kivo_test::Concat({Bytes(3000, 0), kivo_test::TextLikeBytes(w, 62)})},
            {"noise_twice", twice(kivo_test::NoiseBytes(w, 60))},
            {"noise_a_byte_too_far", twice(kivo_test::NoiseBytes(w + 1, 63))},
        };
        for (Finder kind : {Finder::kChainSearch, Finder::kChainCollect, Finder::kTree, Finder::kTreeDeep3}) {
            for (const NamedInput& in : inputs) {
                SCOPED_TRACE(in.name + " window bits " + std::to_string(bits) + " finder " +
                             std::to_string(static_cast<int>(kind)));
                FinderRun run(in.data, bits, kind);
                uint32_t atEdge = 0;
                run.CheckAll(&atEdge);
                // The chains find what lies exactly one window back.
                if (in.name == "noise_twice" && kind != Finder::kTree && kind != Finder::kTreeDeep3) {
                    EXPECT_GT(atEdge, w / 2);
                }
            }
        }
    }
}

// Other bytes with the same 3-byte hash seen since take the latest slot:
// the tree finder with kDepth3 still finds the 3 bytes behind them.
TEST(MatchFinders, TheTreeFindsA3ByteMatchBehindOtherBytesOfItsHash) {
    MatchFinder probe;
    probe.hash3Shift = 32 - MatchFinder::kMaxHash3Bits;
    uint8_t a[4] = {'a', 'b', 'c', 0}, b[4] = {0, 0, 0, 0};
    std::vector<uint32_t> owner(size_t(1) << MatchFinder::kMaxHash3Bits, 0xFFFFFFFFu);
    auto hash = [&](const uint8_t* bytes) {
        return ((MatchFinder::Load32(bytes) & 0xFFFFFF) * 0x9E3779B1u) >> probe.hash3Shift;
    };
    uint32_t target = hash(a);
    for (uint32_t v = 0; v < (1u << 24); v++) {
        b[0] = uint8_t(v), b[1] = uint8_t(v >> 8), b[2] = uint8_t(v >> 16);
        if (hash(b) == target && (b[0] != a[0] || b[1] != a[1] || b[2] != a[2])) break;
    }
    ASSERT_EQ(hash(b), target);
    // "abc", filler, the other 3 bytes, filler, "abc" again: no other
    // 3 bytes repeat, so the only match is the 3-byte one.
    Bytes input;
    auto filler = [&](uint32_t seed) {
        for (int i = 0; i < 40; i++) input.push_back(uint8_t(0x80 + (seed * 40 + i) % 120));
    };
    input.insert(input.end(), a, a + 3);
    filler(0);
    input.insert(input.end(), b, b + 3);
    filler(1);
    input.insert(input.end(), a, a + 3);
    filler(2);
    for (uint32_t depth3 : {1u, MatchFinder::kDepth3}) {
        SCOPED_TRACE("depth3 " + std::to_string(depth3));
        Bytes buffer = input;
        buffer.resize(input.size() + kBufferSlack, 0);
        std::vector<uint32_t> head(size_t(1) << MatchFinder::kMaxHashBits, 0), head3(size_t(1) << MatchFinder::kMaxHash3Bits, 0),
            tree(2 * size_t(MatchFinder::kMaxWindow), 0);
        std::vector<uint16_t> chain(MatchFinder::kMaxWindow, 0);
        MatchFinder f;
        f.data = buffer.data();
        f.base = 4 * MatchFinder::kMaxWindow;
        f.window = 1u << 16;
        f.hashShift = 32 - 16;
        f.hash3Shift = probe.hash3Shift;
        f.slotMask = f.window - 1;
        f.maxDepth = 48;
        f.niceLength = kMaxMatch;
        f.depth3 = depth3;
        f.head = head.data();
        f.head3 = head3.data();
        f.chain = chain.data();
        f.tree = tree.data();
        const uint32_t again = 2 * (3 + 40);
        Match found[kMaxMatch + 1];
        uint32_t count = 0;
        for (uint32_t at = 0; at + kMinMatch <= input.size() && at <= again; at++) {
            uint32_t limit = std::min<uint32_t>(kMaxMatch, uint32_t(input.size()) - at);
            count = f.TreeSearchInsert(f.base + at, limit, found);
        }
        if (depth3 == 1) {
            EXPECT_EQ(count, 0u);  // the latest of the hash is the other bytes
        } else {
            ASSERT_EQ(count, 1u);
            EXPECT_EQ(found[0].length, 3);
            EXPECT_EQ(uint32_t(found[0].p) + 1, again);
        }
    }
}

TEST(Parsers, TokensReplayToTheInput) {
    for (int bits : {13, 16}) {
        std::vector<NamedInput> inputs = ParserInputs(bits);
        for (int effort : {1, 4, 6, 7, 8, 9}) {
            for (const NamedInput& in : inputs) {
                SCOPED_TRACE(in.name + " window bits " + std::to_string(bits) + " effort " + std::to_string(effort));
                std::vector<Token> tokens = TokensOf(in.data, bits, effort);
                Bytes back;
                std::string why;
                EXPECT_TRUE(Replay(tokens, 1u << bits, &back, &why)) << why;
                EXPECT_TRUE(back == in.data) << "replayed " << back.size() << " bytes of " << in.data.size();
            }
        }
    }
}

// ---- block plans

// Tokens drawn from a few shapes of block.
std::vector<Token> RandomTokens(size_t n, uint32_t seed, int literals, int lengths, uint32_t maxP) {
    std::vector<Token> tokens(n);
    uint32_t x = seed;
    for (Token& t : tokens) {
        x = x * 1103515245u + 12345u;
        uint32_t r = x >> 8;
        if (lengths == 0 || (r & 3) != 0) {
            t.code = static_cast<uint16_t>((r >> 2) % literals);
            t.p = 0;
        } else {
            t.code = static_cast<uint16_t>(256 + (r >> 2) % lengths);
            // Skewed towards near positions, as real ones are.
            uint32_t span = 1u << ((r >> 12) % 17);
            t.p = static_cast<uint16_t>(std::min(maxP, (x >> 3) % span));
        }
    }
    return tokens;
}

struct PlanCase {
    const char* name;
    std::vector<Token> tokens;
};

std::vector<PlanCase> PlanCases(int windowBits) {
    uint32_t maxP = (1u << windowBits) - 1;
    std::vector<Token> farthest = {{'a', 0}, {'b', 0}, {256, static_cast<uint16_t>(maxP)}, {509, 0}};
    std::vector<Token> oneLength(300, Token{256 + 7, 5});
    return {
        {"one_literal", {{'x', 0}}},
        {"one_repeated_literal", std::vector<Token>(1000, Token{'q', 0})},
        {"one_repeated_match", oneLength},
        {"four_equal_literals", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"literals_only", RandomTokens(5000, 1, 256, 0, maxP)},
        {"few_symbols", RandomTokens(3000, 2, 8, 4, maxP)},
        {"every_symbol_and_slot", RandomTokens(65535, 3, 256, 254, maxP)},
        {"farthest_and_longest", farthest},
        {"text_like", RandomTokens(20000, 4, 96, 40, maxP)},
        {"small_and_literal", RandomTokens(400, 5, 256, 8, maxP)},
    };
}

BlockCounts CountsOf(const std::vector<Token>& tokens) {
    BlockCounts counts;
    counts.Clear();
    for (const Token& t : tokens) counts.Add(t);
    return counts;
}

TEST(BlockPlans, ThePlannedBitsAreTheBitsWritten) {
    DiscardSink sink;
    auto writer = std::make_unique<BitWriter>();
    auto plan = std::make_unique<BlockPlan>();
    for (int bits : {13, 15, 16}) {
        for (bool cheap : {false, true}) {
            StreamShape shape = ShapeFor(bits);
            shape.cheapTables = cheap;
            for (const PlanCase& c : PlanCases(bits)) {
                SCOPED_TRACE(std::string(c.name) + " window bits " + std::to_string(bits) + (cheap ? " cheap tables" : ""));
                BlockCounts counts = CountsOf(c.tokens);
                PlanBlock(counts, shape, plan.get());
                writer->Start(&sink);
                writer->Put(1, 3);  // not starting at a byte boundary
                WriteBlock(*writer, c.tokens.data(), static_cast<uint32_t>(c.tokens.size()), shape, *plan);
                EXPECT_EQ(writer->BitsSoFar() - 3, plan->headerBits + plan->bodyBits);
                if (cheap) {
                    EXPECT_LE(plan->headerBits + plan->bodyBits, BlockBits(counts, shape));
                } else {
                    EXPECT_EQ(BlockBits(counts, shape), plan->headerBits + plan->bodyBits);
                }
            }
        }
    }
}

// Lengths other than Huffman's are only taken where the block gets
// smaller, and where a few hundred codes pay for a whole table they do.
TEST(BlockPlans, CheapTablesNeverCostMoreAndPayInSmallBlocks) {
    auto plan = std::make_unique<BlockPlan>();
    for (int bits : {13, 16}) {
        StreamShape huffman = ShapeFor(bits), cheap = ShapeFor(bits);
        cheap.cheapTables = true;
        for (const PlanCase& c : PlanCases(bits)) {
            SCOPED_TRACE(std::string(c.name) + " window bits " + std::to_string(bits));
            BlockCounts counts = CountsOf(c.tokens);
            PlanBlock(counts, cheap, plan.get());
            uint64_t before = BlockBits(counts, huffman), after = plan->headerBits + plan->bodyBits;
            EXPECT_LE(after, before);
            if (std::string(c.name) == "small_and_literal") {
                EXPECT_LT(after, before);
            }
            // Every length stays within what readers take, both codes complete.
            uint64_t space = 0;
            for (int i = 0; i < kNumCodes; i++) {
                ASSERT_LE(plan->cLength[i], kMaxCodeLength);
                if (plan->cLength[i] != 0) space += uint64_t(1) << (kMaxCodeLength - plan->cLength[i]);
            }
            EXPECT_EQ(space, uint64_t(1) << kMaxCodeLength);
            if (plan->pUsed > 1) {
                space = 0;
                for (int i = 0; i < cheap.positionSlots; i++) {
                    ASSERT_LE(plan->pLength[i], kMaxCodeLength);
                    if (plan->pLength[i] != 0) space += uint64_t(1) << (kMaxCodeLength - plan->pLength[i]);
                }
                EXPECT_EQ(space, uint64_t(1) << kMaxCodeLength);
            }
        }
    }
}

// The quick efforts choose blocks by the estimate: it must stay near what
// the block would really cost, whatever the shape of its codes.
TEST(BlockPlans, TheEstimateIsNearThePlannedBits) {
    std::vector<uint32_t> xlog(kMaxBlockCodes + 1);
    MakeXLogTable(xlog.data());
    for (int bits : {13, 16}) {
        StreamShape shape = ShapeFor(bits);
        for (const PlanCase& c : PlanCases(bits)) {
            if (c.tokens.size() < 1000) continue;  // tables dominate; the splitter never weighs such blocks
            SCOPED_TRACE(std::string(c.name) + " window bits " + std::to_string(bits));
            BlockCounts counts = CountsOf(c.tokens);
            double planned = static_cast<double>(BlockBits(counts, shape));
            double estimate = static_cast<double>(EstimateBlockBits(counts, shape.positionSlots, xlog.data())) / 16;
            EXPECT_NEAR(estimate, planned, planned * 0.05);
        }
    }
}

// jlha drops a last code that ends on a byte boundary; bsdtar refuses 8 or
// more bits of padding. Wherever the last block starts, it ends inside a byte.
TEST(BlockPlans, TheLastBlockEndsInsideAByteWhereverItStarts) {
    DiscardSink sink;
    auto writer = std::make_unique<BitWriter>();
    auto plan = std::make_unique<BlockPlan>();
    for (bool cheap : {false, true}) {
        StreamShape shape = ShapeFor(16);
        shape.cheapTables = cheap;
        for (const PlanCase& c : PlanCases(16)) {
            for (uint32_t before = 0; before < 8; before++) {
                SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(before) + " bits" + (cheap ? " cheap tables" : ""));
                BlockCounts counts = CountsOf(c.tokens);
                EXPECT_TRUE(PlanLastBlock(before, &counts, shape, plan.get()));
                writer->Start(&sink);
                if (before) writer->Put(0, before);
                WriteBlock(*writer, c.tokens.data(), static_cast<uint32_t>(c.tokens.size()), shape, *plan);
                EXPECT_NE(writer->BitsSoFar() % 8, 0u);
            }
        }
    }
}

// ---- block splitter

struct SplitRun {
    std::vector<uint32_t> ends;
};

SplitRun Split(LhEncoder& e, const std::vector<Token>& tokens, int effort, bool final) {
    e.profile = ProfileFor(effort);
    e.shape = ShapeFor(16);
    std::copy(tokens.begin(), tokens.end(), e.tokens);
    e.tokenCount = static_cast<uint32_t>(tokens.size());
    uint32_t cuts = ChooseCuts(e, final);
    return {std::vector<uint32_t>(e.cuts, e.cuts + cuts)};
}

TEST(BlockSplitter, NoBlockHoldsMoreThan65535Codes) {
    EncoderPtr e(NewLhEncoder());
    // Codes from one unchanging distribution: the cost rule never asks for
    // a cut, only the block size field does.
    std::vector<Token> uniform = RandomTokens(kFlushAt + kLookahead, 7, 256, 0, 0);
    for (int effort : {1, 6, 7, 9}) {
        for (bool final : {true, false}) {
            SCOPED_TRACE("effort " + std::to_string(effort) + (final ? " final" : " not final"));
            SplitRun run = Split(*e, uniform, effort, final);
            ASSERT_FALSE(run.ends.empty());
            uint32_t from = 0;
            for (uint32_t end : run.ends) {
                ASSERT_GT(end, from);
                ASSERT_LE(end - from, kMaxBlockCodes) << "block from " << from;
                from = end;
            }
            if (final) {
                EXPECT_EQ(from, uniform.size());
            } else {
                // What is left grows with the tokens to come: it too must fit.
                EXPECT_LT(from, uniform.size());
                EXPECT_LE(uniform.size() - from, kMaxBlockCodes);
            }
        }
    }
}

TEST(BlockSplitter, CutsWhereTheCodesChange) {
    EncoderPtr e(NewLhEncoder());
    std::vector<Token> tokens = RandomTokens(30000, 8, 16, 0, 0);         // a few literals
    std::vector<Token> other = RandomTokens(30000, 9, 256, 200, 65535);   // everything
    for (Token& t : other) t.code = static_cast<uint16_t>(t.code < 256 ? 255 - t.code % 128 : t.code);
    tokens.insert(tokens.end(), other.begin(), other.end());
    for (int effort : {1, 6, 7, 9}) {
        SCOPED_TRACE(effort);
        SplitRun run = Split(*e, tokens, effort, true);
        bool near = false;
        for (uint32_t end : run.ends) near = near || (end >= 30000 - 4096 && end <= 30000 + 4096);
        EXPECT_TRUE(near);
    }
}

// ---- sizes

// The encoder's output on a fixed input, pinned: a change that keeps
// streams valid but makes them larger (a statistic of the splitter not kept
// up to date, a price rounded the wrong way) shows here and nowhere else.
// When the output changes on purpose, the new sizes go here with the reason
// in the commit.
TEST(Sizes, AFixedInputGivesTheSameSizesAsBefore) {
    Bytes input = kivo_test::Concat({kivo_test::TextLikeBytes(150000, 70), BinaryLike(120000),
                                     kivo_test::TextLikeBytes(60000, 71), kivo_test::NoiseBytes(8000, 72),
                                     BinaryLike(50000), kivo_test::TextLikeBytes(90000, 73)});
    struct Pinned {
        int bits;
        int effort;
        size_t size;
    };
    const Pinned pinned[] = {
        {13, 1, 176114}, {13, 6, 170789}, {13, 9, 160625},
        {16, 1, 176884}, {16, 2, 174990}, {16, 3, 175373}, {16, 4, 174312}, {16, 5, 173057},
        {16, 6, 171517}, {16, 7, 169013}, {16, 8, 160452}, {16, 9, 158197},
    };
    for (const Pinned& p : pinned) {
        Encoded e = Encode(input, p.bits, p.effort);
        EXPECT_EQ(e.stream.size(), p.size) << "window bits " << p.bits << " effort " << p.effort;
    }
}

}  // namespace
}  // namespace encode_test
