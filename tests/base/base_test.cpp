// The base layer on its own: owning strings, byte buffers, folder helpers
// and files on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>

#include "base/disk_file.h"
#include "base/folder_helpers.h"
#include "base/memory_sink.h"
#include "base/utf8_text.h"
#include "base/wide_string.h"
#include "lha_fixtures.h"
#include "wide_text.h"

using kivo_test::Bytes;

namespace {

// A temporary file's path for DiskFile (the engine's own conversion: these
// tests are about files, not text).
WideString DiskPath(const std::filesystem::path& path) {
    // path.string() is taken as UTF-8 and converted by the engine's own Utf8ToUtf16, so a failure
    // here points at DiskFile rather than at a test's text helper.
    std::string bytes = path.string();
    return WideString(Utf8ToUtf16(bytes.data(), bytes.size()).c_str());
}

}  // namespace

// An unset string and a set but empty one both read as empty; only appending, even of nothing,
// turns an unset string into a set one.
TEST(WideString, AppendMakesSetStrings) {
    WideString unset;
    EXPECT_FALSE(unset.IsSet());
    EXPECT_TRUE(unset.IsEmpty());

    WideString a;
    a.Append(WideString());
    EXPECT_TRUE(a.IsSet());
    EXPECT_TRUE(a.IsEmpty());

    WideString b;
    b.Append(u'x');
    EXPECT_EQ(Str(b), u"x");
    b.Append(u"yz");
    // A null pointer is taken as nothing to add, not as an error, and leaves the text as it was.
    b.Append(static_cast<const WideChar*>(nullptr));
    EXPECT_EQ(Str(b), u"xyz");
}

// Writing through b.text must not show in a, so each copy has a buffer of its own.
TEST(WideString, CopiesAreDeepAndSelfAssignmentKeepsText) {
    WideString a(u"hello");
    WideString b(a);
    b.text[0] = u'j';
    EXPECT_EQ(Str(a), u"hello");
    EXPECT_EQ(Str(b), u"jello");

    // The source here is the destination's own buffer; the text must survive being assigned onto
    // itself.
    a.Assign(a.text);
    EXPECT_EQ(Str(a), u"hello");
    WideString& same = a;
    a = same;
    EXPECT_EQ(Str(a), u"hello");

    // Assigning an unset string makes the target unset, not merely empty.
    WideString unset;
    a = unset;
    EXPECT_FALSE(a.IsSet());
}

// Resize counts the terminator: Resize(5) on nine digits keeps 4 units and puts 0 at index 4.
// Growing keeps the text and zeroes every new unit, here indexes 2 to 5.
TEST(WideString, ResizeKeepsPrefixAndZeroFills) {
    WideString s(u"123456789");
    s.Resize(5);
    EXPECT_EQ(Str(s), u"1234");
    EXPECT_EQ(s.text[4], 0);

    WideString grown(u"ab");
    grown.Resize(6);
    EXPECT_EQ(Str(grown), u"ab");
    for (int i = 2; i < 6; ++i) EXPECT_EQ(grown.text[i], 0);
}

// An unset string has no buffer, yet UnitAt at any index gives a zero unit, and writing a 0
// through it still leaves the string unset.
TEST(WideString, UnitAtOnUnsetStringReadsZero) {
    WideString unset;
    EXPECT_EQ(*unset.UnitAt(0), 0);
    EXPECT_EQ(*unset.UnitAt(1000), 0);
    *unset.UnitAt(7) = 0;  // callers may write a terminator through it
    EXPECT_FALSE(unset.IsSet());
}

// The separator is added only when the last unit differs; an empty string and an unset one both
// come out as a lone backslash.
TEST(WideString, EnsureTrailing) {
    struct Case {
        const char16_t* in;  // null: unset
        const char16_t* out;
    } cases[] = {
        {u"C:\\", u"C:\\"},
        {u"C:\\Data", u"C:\\Data\\"},
        {u"", u"\\"},
        {nullptr, u"\\"},
    };
    for (const Case& c : cases) {
        WideString s;
        if (c.in) s.Assign(c.in);
        s.EnsureTrailing(u'\\');
        EXPECT_EQ(Str(s), c.out) << Printable(c.in ? c.in : u"<unset>");
    }
}

// Starts with null data; 300 single-byte appends of i mod 256, then three more, must all stay in
// order, and Release goes back to null data and zero length.
TEST(ByteBuffer, AppendGrowsAndReleaseEmpties) {
    ByteBuffer buffer;
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.data, nullptr);
    for (int i = 0; i < 300; ++i) buffer.AppendByte(static_cast<uint8_t>(i));
    ASSERT_EQ(buffer.length, 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(buffer.data[i], static_cast<uint8_t>(i));
    const uint8_t more[] = {1, 2, 3};
    buffer.AppendBytes(more, 3);
    EXPECT_EQ(buffer.length, 303u);
    EXPECT_EQ(buffer.data[302], 3);
    buffer.Release();
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.data, nullptr);
}

// AppendBackslash returns true when a backslash is already last, without adding a second, and for
// an empty buffer, which it leaves empty.
TEST(FolderHelpers, AppendBackslashRespectsItsBuffer) {
    WideChar buffer[kPathBufferUnits] = {};
    CopyToBuffer(buffer, kPathBufferUnits, u"C:\\Data");
    EXPECT_TRUE(AppendBackslash(buffer, kPathBufferUnits));
    EXPECT_EQ(Str(buffer), u"C:\\Data\\");
    EXPECT_TRUE(AppendBackslash(buffer, kPathBufferUnits));
    EXPECT_EQ(Str(buffer), u"C:\\Data\\");

    WideChar empty[4] = {};
    EXPECT_TRUE(AppendBackslash(empty, 4));
    EXPECT_EQ(Str(empty), u"");

    // A full buffer is left alone rather than overrun.
    WideChar full[4] = {u'a', u'b', u'c', 0};
    // Three units and the terminator fill all 4 units, so there is no room and it returns false.
    EXPECT_FALSE(AppendBackslash(full, 4));
    EXPECT_EQ(Str(full), u"abc");
}

// 300 units copied into the path buffer come out as 259, still terminated so that Str can read
// them.
TEST(FolderHelpers, CopyToBufferCutsLongText) {
    std::u16string longText(300, u'x');
    WideChar buffer[kPathBufferUnits];
    CopyToBuffer(buffer, kPathBufferUnits, reinterpret_cast<const WideChar*>(longText.c_str()));
    EXPECT_EQ(Str(buffer).size(), 259u);
}

// An unknown folder id gives a set but empty string, which callers can tell apart from an unset
// one.
TEST(FolderHelpers, CurrentDirectoryAndUnknownSpecialFolder) {
    WideString cwd = CurrentDirectoryPath();
    EXPECT_FALSE(cwd.IsEmpty());
    WideString special = SpecialFolderPath(0x7FFF);
    EXPECT_TRUE(special.IsSet());
    EXPECT_TRUE(special.IsEmpty());
}

// Small reads come from a buffer and large ones straight from the file; any
// mix of reads and seeks must see the file as it is.
TEST(DiskFile, ReadsAndSeeksMatchTheFile) {
    // A fixed seed makes the 5000 steps repeat exactly on each run; `at` models where the file
    // position should be.
    kivo_test::TempDir dir;
    Bytes content = kivo_test::NoiseBytes(200000, 9);
    kivo_test::WriteFileBytes(dir / "f.bin", content);
    DiskFile file;
    file.Open(DiskPath(dir / "f.bin").Text(), kOpenReadExisting);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.size, static_cast<int64_t>(content.size()));

    std::mt19937 rng(5);
    int64_t at = 0;
    for (int step = 0; step < 5000; ++step) {
        // Values 0 and 1 read, so about half the steps are reads; 2 seeks from the start and 3
        // seeks from the current position.
        switch (rng() % 4) {
        case 0:
        case 1: {
            // Sizes range from one byte to 40000 so that both the buffered reads and the direct
            // ones are taken.
            uint32_t sizes[] = {1, 2, 20, 300, 5000, 9000, 40000};
            uint32_t n = sizes[rng() % 7];
            Bytes got(n);
            int32_t read = file.Read(n, got.data());
            // After a seek past the end `at` exceeds the size, so left is clamped to 0 and the
            // read must return 0; e.g. at = 200050 in the 200000-byte file leaves 0.
            int64_t left = std::max<int64_t>(0, static_cast<int64_t>(content.size()) - at);
            int64_t expected = std::min<int64_t>(n, left);
            ASSERT_EQ(read, expected) << "step " << step;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + read, content.begin() + at)) << "step " << step;
            at += read;
            break;
        }
        case 2: {
            // Targets reach up to 99 bytes past the end of the file; seeking there must still
            // succeed.
            int64_t target = static_cast<int64_t>(rng() % (content.size() + 100));
            ASSERT_TRUE(file.Seek(target, kSeekBegin));
            at = target;
            break;
        }
        default: {
            int64_t distance = static_cast<int64_t>(rng() % 4000) - 2000;
            // Clamped so that the position never goes below 0; SeekTo must return the new
            // position.
            if (at + distance < 0) distance = -at;
            ASSERT_EQ(file.SeekTo(distance, kSeekCurrent), at + distance);
            at += distance;
            break;
        }
        }
        // Tell must agree with the model after every kind of step, including reads cut short at
        // the end.
        ASSERT_EQ(file.Tell(), at) << "step " << step;
    }
}

// After a failed Open every call refuses: -1 from Read and SeekTo, false from Write and Seek, and
// Tell reports 0.
TEST(DiskFile, UnopenedFileRefusesEverything) {
    DiskFile file;
    file.Open(u"/nonexistent/kivo/file", kOpenReadExisting);
    uint8_t byte;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(1, &byte), -1);
    EXPECT_FALSE(file.Write(&byte, 1));
    EXPECT_FALSE(file.Seek(0, kSeekBegin));
    EXPECT_EQ(file.SeekTo(0, kSeekBegin), -1);
    EXPECT_EQ(file.Tell(), 0);
}

// kOpenWriteCreate empties an existing file (5000 bytes become 3) but will not open through a
// symbolic link, and the link's target keeps its bytes.
TEST(DiskFile, WritingCreatesOrEmptiesButNeverFollowsALink) {
    kivo_test::TempDir dir;
    kivo_test::WriteFileBytes(dir / "old.bin", Bytes(5000, 'o'));
    {
        DiskFile file;
        file.Open(DiskPath(dir / "old.bin").Text(), kOpenWriteCreate);
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(file.Write("new", 3));
    }
    EXPECT_EQ(kivo_test::ReadFileBytes(dir / "old.bin"), kivo_test::ToBytes("new"));

    std::filesystem::create_symlink(dir / "old.bin", dir / "link.bin");
    DiskFile file;
    file.Open(DiskPath(dir / "link.bin").Text(), kOpenWriteCreate);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(kivo_test::ReadFileBytes(dir / "old.bin"), kivo_test::ToBytes("new"));
}

// /dev/full opens, but every write to it fails with ENOSPC; where it is missing the test is
// skipped. Error reads 0 before any failure.
TEST(FileSink, AFailedWriteKeepsTheSystemsCode) {
    DiskFile file;
    file.Open(u"/dev/full", kOpenWriteCreate);
    if (!file.IsOpen()) GTEST_SKIP() << "no /dev/full here";
    FileSink sink(file);
    EXPECT_EQ(sink.Error(), 0u);
    Bytes data(100000, 1);
    EXPECT_FALSE(sink.Put(data.data(), static_cast<uint32_t>(data.size())));
    errno = 0;  // later calls may change errno; the sink keeps its own
    EXPECT_EQ(sink.Error(), static_cast<uint32_t>(ENOSPC));
}

// Refuses the Put numbered `refuseFrom` (1 = the first) and every one after,
// each with a code of its own.
class RefusingSink final : public ByteSink {
public:
    // puts_ counts every call, refused ones too, so with refuseFrom 2 the second Put gets code 102
    // and the third 103.
    explicit RefusingSink(int refuseFrom) : refuseFrom_(refuseFrom) {}
    bool Put(const uint8_t*, uint32_t) override {
        ++puts_;
        if (puts_ < refuseFrom_) return true;
        error_ = 100 + static_cast<uint32_t>(puts_);
        return false;
    }
    uint32_t Error() const override { return error_; }

private:
    int refuseFrom_;
    int puts_ = 0;
    uint32_t error_ = 0;
};

// Without an inner sink it only counts: 7 + 3 = 10 bytes, and nothing fails.
TEST(Sinks, CountingSinkCountsWhatPassedAndKeepsTheFirstRefusal) {
    const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    CountingSink alone;
    EXPECT_TRUE(alone.Put(bytes, 7));
    EXPECT_TRUE(alone.Put(bytes, 3));
    EXPECT_EQ(alone.bytes(), 10u);
    EXPECT_FALSE(alone.failed());

    // The inner sink refuses from the second Put: 7 bytes pass, then 5 and 1 are refused with
    // codes 102 and 103, and Error keeps 102.
    RefusingSink inner(2);
    CountingSink counting(inner);
    EXPECT_TRUE(counting.Put(bytes, 7));
    EXPECT_FALSE(counting.Put(bytes, 5));
    EXPECT_FALSE(counting.Put(bytes, 1));
    EXPECT_EQ(counting.bytes(), 7u) << "refused bytes are not counted";
    EXPECT_TRUE(counting.failed());
    EXPECT_EQ(counting.Error(), 102u) << "the first refusal's reason, not the last";
}

// A default MemorySink appends to its own vector; one given a vector appends to that one, after
// what it already held.
TEST(Sinks, MemorySinkAppendsToItsOwnBytesOrTheCallers) {
    const uint8_t bytes[3] = {'a', 'b', 'c'};
    MemorySink own;
    own.Put(bytes, 3);
    own.Put(bytes, 1);
    EXPECT_EQ(own.bytes, (std::vector<uint8_t>{'a', 'b', 'c', 'a'}));

    std::vector<uint8_t> theirs = {'x'};
    MemorySink into(theirs);
    into.Put(bytes + 1, 2);
    EXPECT_EQ(theirs, (std::vector<uint8_t>{'x', 'b', 'c'}));
    EXPECT_EQ(&into.bytes, &theirs);
}
