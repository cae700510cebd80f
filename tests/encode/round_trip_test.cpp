// Every hard input, through every method at low, middle and high efforts:
// our decoder must give it back, and so must the other LHA programs that
// are installed (each reads one archive holding all the inputs).
#include <map>
#include <tuple>

#include <gtest/gtest.h>

#include "decode_adapter.h"
#include "encode_support.h"

namespace encode_test {
namespace {

class RoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    static std::vector<NamedInput>& Inputs(int windowBits) {
        static std::map<int, std::vector<NamedInput>> cache;
        auto it = cache.find(windowBits);
        if (it == cache.end()) it = cache.emplace(windowBits, HardInputs(windowBits)).first;
        return it->second;
    }
};

TEST_P(RoundTrip, OurDecoderAndOtherReadersGiveTheInputBack) {
    auto [windowBits, effort] = GetParam();
    const auto& inputs = Inputs(windowBits);
    std::vector<Bytes> streams;
    LhEncoder* encoder = NewLhEncoder();  // one encoder for all: reuse must not leak state
    ASSERT_NE(encoder, nullptr);
    for (const NamedInput& in : inputs) {
        SCOPED_TRACE(in.name);
        Encoded e = Encode(in.data, windowBits, effort, ~uint64_t(0), encoder);
        ASSERT_EQ(e.result.status, LhEncodeStatus::kOk);
        EXPECT_EQ(e.result.inputBytes, in.data.size());
        EXPECT_EQ(e.result.outputBytes, e.stream.size());
        // Random data may grow by its tables and the block headers only.
        EXPECT_LE(e.stream.size(), in.data.size() + in.data.size() / 64 + 64);
        bool ok = false;
        Bytes back = DecodeWithKivo(windowBits, e.stream, in.data.size(), &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(back == in.data) << "decoded bytes differ";
        streams.push_back(std::move(e.stream));
    }
    DeleteLhEncoder(encoder);

    // The quick parsers reach exactly one window back; a copy of one window
    // of noise shrinks only through that match.
    if (effort <= 6) {
        for (size_t i = 0; i < inputs.size(); i++) {
            if (inputs[i].name == "max_distance") {
                EXPECT_LT(streams[i].size(), inputs[i].data.size() * 6 / 10);
            }
        }
    }

    ExpectReadersExtract(ArchiveOf(inputs, streams, MethodId(windowBits)), inputs);
}

INSTANTIATE_TEST_SUITE_P(
    MethodsAndEfforts, RoundTrip,
    ::testing::Combine(::testing::Values(13, 15, 16), ::testing::Values(1, 3, 6, 7, 9)),
    [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
        int bits = std::get<0>(info.param);
        return std::string(bits == 13 ? "lh5" : bits == 15 ? "lh6" : "lh7") + "_effort" +
               std::to_string(std::get<1>(info.param));
    });

}  // namespace
}  // namespace encode_test
