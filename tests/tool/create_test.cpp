// What `kivosfx create` promises besides the bytes: the headers it writes,
// the same output on every run, the times it keeps, and what it says about
// files it cannot or will not store.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "create/archive_writer.h"
#include "base/disk_file.h"
#include "create/create_names.h"
#include "create_report.h"
#include "create_support.h"
#include "foreign_files.h"
#include "lha/header.h"
#include "lha/encode/lh_encoder.h"
#include "stub_locator.h"

namespace create_test {
namespace {

// True when part occurs anywhere in text.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts every occurrence, overlapping ones too, since each search restarts one byte past the last
// match: "aa" occurs 3 times in "aaaa".
int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The creator reads SOURCE_DATE_EPOCH (see SourceDateEpochIsAnUpperBoundOnTimes), so it is cleared
// before and after each test: a value left by one test would clamp the times of the next. Each
// test gets its own temporary folder.
class Create : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("SOURCE_DATE_EPOCH"); }
    void TearDown() override { unsetenv("SOURCE_DATE_EPOCH"); }
    // Paths are taken relative to the test's temporary folder, as with -C.
    CreateOptions Options(std::vector<std::u16string> paths) {
        CreateOptions options;
        options.directory = FromUtf8(dir.path().string());
        options.paths = std::move(paths);
        return options;
    }
    kivo_test::TempDir dir;
};

// ---------------------------------------------------------------- headers

struct NameCase {
    // UTF-8, always one level below "n/".
    const char* path;
    uint32_t codePage;  // 0x46 expected (0: none)
    bool wide;          // 0x44/0x45 expected
};

// For each name the test checks the code-page extension 0x46, the presence of the wide-name
// extensions 0x44 and 0x45, the narrow leaf name in 0x01 and the folder in 0x02.
TEST_F(Create, HeadersNameEveryEntryTheWayReadersNeed) {
    const NameCase cases[] = {
        {"n/plain.txt", 0, false},
        {"n/日本語.txt", 932, true},
        {"n/半角ｶﾅ.txt", 932, true},
        {"n/Café.txt", 65001, true},
        {"n/smile 😀.txt", 65001, true},
        {"n/中文简体.txt", 65001, true},  // simplified characters outside 932
        // U+00A5 has no byte of its own in 932: 0x5C is the backslash there,
        // which readers take for a folder separator.
        {"n/価格¥.txt", 65001, true},
    };
    std::vector<TreeItem> tree = {{"n/", {}}};
    // Each file holds its own path as data, so no two files have the same bytes.
    for (const NameCase& c : cases) tree.push_back({c.path, kivo_test::ToBytes(c.path)});
    MakeTree(dir.path(), tree);
    Created created = CreateInMemory(Options({u"n"}));
    ASSERT_FALSE(created.summary.failed) << created.messages;
    std::vector<ParsedEntry> entries = ParseArchive(created.archive);
    // One entry per tree item, the folder "n/" included.
    ASSERT_EQ(entries.size(), tree.size());
    std::map<std::string, const ParsedEntry*> byPath;
    // The map holds pointers into entries, which stays alive and unchanged for the rest of the
    // test.
    for (const ParsedEntry& e : entries) byPath[e.Utf8Path()] = &e;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(byPath.count(c.path));
        const ParsedEntry& e = *byPath[c.path];
        const Extension* page = e.Find(0x46);
        // The code page is read as a little-endian number from the first three bytes: 932 is
        // stored A4 03 00 and 65001 is E9 FD 00. An entry without 0x46 counts as 0, which is what
        // the plain ASCII name expects.
        EXPECT_EQ(page ? page->data[0] | page->data[1] << 8 | page->data[2] << 16 : 0u, c.codePage);
        EXPECT_EQ(e.Find(0x44) != nullptr, c.wide);
        EXPECT_EQ(e.Find(0x45) != nullptr, c.wide);
        // The narrow name in its code page.
        const Extension* name = e.Find(0x01);
        ASSERT_TRUE(name);
        std::string narrow(name->data.begin(), name->data.end());
        // substr(2) drops "n/": the folder goes in 0x02 and only the leaf in 0x01.
        std::string leaf = std::string(c.path).substr(2);
        // Names with a code page 932 form carry those bytes; the others, plain ASCII included,
        // carry the leaf's UTF-8 bytes unchanged.
        EXPECT_EQ(narrow, c.codePage == 932 ? ToShiftJis(leaf) : leaf);
        const Extension* folder = e.Find(0x02);
        ASSERT_TRUE(folder);
        // The folder field holds "n" followed by the byte 0xFF, which stands between levels there.
        EXPECT_EQ(folder->data, (Bytes{'n', 0xFF}));
    }
}

// Every entry, folders included, must carry a two-byte mode in 0x50; the owner extensions 0x51,
// 0x52 and 0x53 appear only when options.owner is set, and then hold the current user's and
// group's ids and names.
TEST_F(Create, EveryEntryCarriesItsModeAndItsOwnerOnlyWhenAsked) {
    MakeTree(dir.path(), {{"m/", {}}, {"m/run", {1}}, {"m/ro", {2}}, {"m/sub/", {}}});
    // 04751 adds the set-user-id bit to rwxr-x--x; the mode must keep it, so the entry's stored
    // mode is 0104751 with the regular-file type 0100000 added.
    ASSERT_EQ(chmod((dir / "m/run").c_str(), 04751), 0);
    ASSERT_EQ(chmod((dir / "m/ro").c_str(), 0444), 0);
    ASSERT_EQ(chmod((dir / "m/sub").c_str(), 0710), 0);
    // Two bytes read as a little-endian number: E9 01 gives 0x01E9.
    auto le16 = [](const Bytes& data) { return static_cast<uint32_t>(data[0] | data[1] << 8); };
    for (bool owner : {false, true}) {
        SCOPED_TRACE(owner ? "--owner" : "by default");
        CreateOptions options = Options({u"m"});
        options.owner = owner;
        Created created = CreateInMemory(options);
        ASSERT_FALSE(created.summary.failed) << created.messages;
        std::map<std::string, uint32_t> modes;
        for (const ParsedEntry& e : ParseArchive(created.archive)) {
            SCOPED_TRACE(e.Utf8Path());
            const Extension* mode = e.Find(0x50);
            ASSERT_TRUE(mode);
            ASSERT_EQ(mode->data.size(), 2u);
            modes[e.Utf8Path()] = le16(mode->data);
            // Who has the files is no part of a reproducible archive.
            EXPECT_EQ(e.Find(0x51) != nullptr, owner);
            EXPECT_EQ(e.Find(0x52) != nullptr, owner);
            EXPECT_EQ(e.Find(0x53) != nullptr, owner);
            if (!owner) continue;
            // Four bytes: the group id, then the user id, each as 16 little-endian bits, so ids
            // above 65535 are compared masked to their low 16 bits.
            ASSERT_EQ(e.Find(0x51)->data.size(), 4u);
            EXPECT_EQ(le16(e.Find(0x51)->data), getgid() & 0xFFFF);  // the group first, as LHa for UNIX has it
            EXPECT_EQ(le16(Bytes(e.Find(0x51)->data.begin() + 2, e.Find(0x51)->data.end())), getuid() & 0xFFFF);
            struct passwd* user = getpwuid(getuid());
            struct group* group = getgrgid(getgid());
            ASSERT_TRUE(user && group);
            // The names are stored without a terminating byte, so the whole extension must equal
            // the name.
            EXPECT_EQ(std::string(e.Find(0x53)->data.begin(), e.Find(0x53)->data.end()), user->pw_name);
            EXPECT_EQ(std::string(e.Find(0x52)->data.begin(), e.Find(0x52)->data.end()), group->gr_name);
        }
        // The top folder was made under the umask, so its expected mode comes from the disk: with
        // 0755 it is 040755, 040000 being the folder type. The others were set by chmod above.
        EXPECT_EQ(modes, (std::map<std::string, uint32_t>{
                             {"m/", 040000 | static_cast<uint32_t>(fs::status(dir / "m").permissions())},
                             {"m/ro", 0100444},
                             {"m/run", 0104751},
                             {"m/sub/", 040710}}));
    }
}

// Checks, entry by entry in archive order, the path, method, time, header level, OS id 'W',
// attribute 0x20, the header CRC extension and its value, and that no 64-bit size extension 0x42
// appears for entries this small.
TEST_F(Create, EveryHeaderIsLevelTwoWithItsCrcAndTheWindowsId) {
    MakeTree(dir.path(), {{"h/", {}, 1111111111},
                          {"h/text.txt", kivo_test::TextLikeBytes(50000, 1), 1222222222},
                          {"h/noise.bin", kivo_test::NoiseBytes(4000, 2), 1333333333},
                          {"h/empty", {}, 1444444444},
                          {"h/empty dir/", {}, 1555555555}});
    Created created = CreateInMemory(Options({u"h"}));
    ASSERT_FALSE(created.summary.failed) << created.messages;
    std::vector<ParsedEntry> entries = ParseArchive(created.archive);
    struct Expect {
        const char* path;
        const char* method;
        uint32_t time;
    };
    // Sorted by name: "h/empty" comes before "h/empty dir/". Noise does not shrink and is stored
    // as -lh0-; the text is compressed with -lh7-, the method used when none is given.
    const Expect expected[] = {{"h/", "-lhd-", 1111111111},
                               {"h/empty", "-lh0-", 1444444444},
                               {"h/empty dir/", "-lhd-", 1555555555},
                               {"h/noise.bin", "-lh0-", 1333333333},
                               {"h/text.txt", "-lh7-", 1222222222}};
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        const ParsedEntry& e = entries[i];
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(e.Utf8Path(), expected[i].path);
        EXPECT_EQ(e.method, expected[i].method);
        EXPECT_EQ(e.time, expected[i].time);
        EXPECT_EQ(e.level, 2);
        // 'W' and attribute 0x20 hold for every entry, folders included.
        EXPECT_EQ(e.osId, 'W');
        EXPECT_EQ(e.attribute, 0x20);
        ASSERT_TRUE(e.Find(0x00));
        EXPECT_TRUE(e.headerCrcOk);
        // 0x42 is the extension that the file above four gibibytes needs; small entries go without
        // it.
        EXPECT_FALSE(e.Find(0x42));
        if (e.method == "-lh0-") {
            // A stored entry carries its bytes unchanged, so CRC-16 over e.data must equal the
            // header's crc; the empty file has size 0 and the noise 4000.
            EXPECT_EQ(e.Utf8Path() == "h/empty" ? 0u : 4000u, e.originalSize);
            EXPECT_EQ(kivo_test::Crc16Arc(e.data), e.crc);
        }
        if (e.method == "-lh7-") {
            EXPECT_EQ(e.originalSize, 50000u);
            // For a compressed entry the crc is over the original 50000 bytes, not over the
            // compressed data.
            EXPECT_EQ(e.crc, kivo_test::Crc16Arc(kivo_test::TextLikeBytes(50000, 1)));
            EXPECT_LT(e.compressedSize, 50000u);
        }
    }
}

// ---------------------------------------------------------- reproducible

TEST_F(Create, TheSameInputGivesTheSameBytesWhateverTheThreads) {
    // Forty files from 1000 bytes up to 1000 + 997 × 39 = 39883 bytes, each from its own seed.
    std::vector<TreeItem> tree = {{"d/", {}}};
    for (int i = 0; i < 40; ++i) {
        tree.push_back({"d/f" + std::to_string(i) + ".txt", kivo_test::TextLikeBytes(1000 + 997 * i, i + 1)});
    }
    // Entries above the in-memory limit are coded in segments of 1 MiB on
    // every thread, several of them at once: one segment and a little, a
    // few and a byte, and one that does not shrink.
    tree.push_back({"d/large.txt", kivo_test::TextLikeBytes(1500000, 99)});
    // (4 << 20) + 1 = 4194305 bytes: four whole 1 MiB segments and one byte more.
    tree.push_back({"d/larger.txt", kivo_test::TextLikeBytes((4u << 20) + 1, 97)});
    tree.push_back({"d/z/", {}});
    tree.push_back({"d/z/noise", kivo_test::NoiseBytes(1200000, 98)});
    MakeTree(dir.path(), tree);
    Bytes first;
    // One thread comes again at the end, so a second run in the same process must also repeat the
    // first.
    for (unsigned threads : {1u, 2u, 3u, 8u, 1u}) {
        SCOPED_TRACE(threads);
        CreateOptions options = Options({u"d"});
        options.threads = threads;
        Created created = CreateInMemory(options);
        ASSERT_FALSE(created.summary.failed) << created.messages;
        // The byte count reported equals the archive's size, and every tree item is one entry: 1 +
        // 40 + 2 + 1 + 1 = 45.
        EXPECT_EQ(created.summary.bytes, created.archive.size());
        EXPECT_EQ(created.summary.entries, tree.size());
        // The first run's bytes are kept; every later run must match them byte for byte.
        if (first.empty()) first = created.archive;
        EXPECT_TRUE(created.archive == first);
    }
}

// ------------------------------------------------- progress within an entry

class MemoryEntry final : public EntryData {
public:
    // Reads from a MemorySource over the given bytes, which must outlive the entry; ReadError
    // always gives 0.
    explicit MemoryEntry(const Bytes& bytes) : source_(bytes.data(), bytes.size()) {}
    int32_t Read(uint8_t* into, uint32_t count) override { return source_.Read(into, count); }
    uint32_t ReadError() const override { return 0; }

private:
    MemorySource source_;
};

// Keeps a reference to the caller's vector, so it must outlive the opener. Each Open starts a
// fresh reader at the entry's first byte and leaves the uint32_t& argument untouched.
class MemoryOpener final : public EntryOpener {
public:
    explicit MemoryOpener(const std::vector<Bytes>& data) : data_(data) {}
    std::unique_ptr<EntryData> Open(size_t index, uint32_t&) override {
        return std::unique_ptr<EntryData>(new MemoryEntry(data_[index]));
    }

private:
    const std::vector<Bytes>& data_;
};

// Every report, in the order each entry's passes made them.
class PassLog final : public WriterProgress {
public:
    void EntryWritten(size_t, uint64_t) override {}
    // The writer may report from several threads at once, so the map is guarded. Reports are kept
    // per (entry index, pass) in the order they arrive.
    void EntryProgress(size_t index, int pass, uint64_t bytes) override {
        std::lock_guard<std::mutex> lock(mutex);
        reports[{index, pass}].push_back(bytes);
    }
    std::mutex mutex;
    std::map<std::pair<size_t, int>, std::vector<uint64_t>> reports;
};

// Tried with one and three threads and at efforts 1 and 9, since progress must look the same
// however the work is split.
TEST(Writer, LargeEntriesReportEachPassAboutEveryMebibyteToTheirEnd) {
    // A small entry, one that shrinks (compressed in both passes), one that
    // does not (given up on in the first, then read on; copied in the second).
    std::vector<Bytes> data = {kivo_test::TextLikeBytes(5000, 1), kivo_test::TextLikeBytes(3u << 20, 2),
                               kivo_test::NoiseBytes(3u << 20, 3)};
    // Names are f0, f1 and f2; each planned size equals what its opener hands out.
    std::vector<WriterEntry> entries(3);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = u"f" + FromUtf8(std::to_string(i));
        entries[i].size = data[i].size();
    }
    for (unsigned threads : {1u, 3u}) {
        for (int effort : {1, 9}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, effort " + std::to_string(effort));
            ArchiveWriterSettings settings;
            settings.threads = threads;
            settings.effort = static_cast<uint8_t>(effort);
            MemoryOpener opener(data);
            MemorySink sink;
            CancelToken cancel;
            PassLog log;
            WriterResult result = WriteArchive(entries, opener, settings, sink, cancel, &log);
            ASSERT_TRUE(result.ok) << static_cast<int>(result.failure);
            // Only the two 3 MiB entries report, each in pass 1 and pass 2; the 5000-byte entry at
            // index 0 must report nothing at all.
            std::set<std::pair<size_t, int>> expected = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
            std::set<std::pair<size_t, int>> reported;
            for (const auto& [key, bytes] : log.reports) {
                SCOPED_TRACE("entry " + std::to_string(key.first) + " pass " + std::to_string(key.second));
                reported.insert(key);
                // The last report of each pass is the entry's whole size.
                EXPECT_EQ(bytes.back(), data[key.first].size());
                uint64_t before = 0;
                for (uint64_t b : bytes) {
                    EXPECT_GE(b, before);
                    // Reports never go back, and each one is at most kLhProgressStep and an eighth
                    // of it past the one before (or past 0 for the first).
                    EXPECT_LE(b - before, kLhProgressStep + kLhProgressStep / 8) << "at " << b;
                    before = b;
                }
            }
            EXPECT_EQ(reported, expected);
        }
    }
}

// Hands out each entry's bytes, counting what is read of them; an entry
// may be given other bytes from its second opening on (a file that changed).
class CountingOpener final : public EntryOpener {
public:
    // read and opens have one counter per entry, both starting at 0.
    explicit CountingOpener(const std::vector<Bytes>& data) : data_(data), read(data.size(), 0), opens(data.size(), 0) {}
    std::unique_ptr<EntryData> Open(size_t index, uint32_t&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // opens is counted under the lock. From an entry's second opening on, bytes set in later
        // replace the planned ones, as a file changed between two readings would.
        const Bytes& bytes = ++opens[index] > 1 && later.count(index) ? later.at(index) : data_[index];
        return std::unique_ptr<EntryData>(new Counted(bytes, read[index], mutex_));
    }
    std::map<size_t, Bytes> later;
    std::vector<uint64_t> read;
    std::vector<int> opens;

private:
    class Counted final : public EntryData {
    public:
        // The count and the lock belong to the opener, so readers of several entries on several
        // threads add to it safely.
        Counted(const Bytes& bytes, uint64_t& read, std::mutex& mutex) : source_(bytes.data(), bytes.size()), read_(read), mutex_(mutex) {}
        int32_t Read(uint8_t* into, uint32_t count) override {
            int32_t got = source_.Read(into, count);
            std::lock_guard<std::mutex> lock(mutex_);
            // Only positive counts add: the end (0) or a negative result adds nothing.
            if (got > 0) read_ += static_cast<uint64_t>(got);
            return got;
        }
        uint32_t ReadError() const override { return 0; }

    private:
        MemorySource source_;
        uint64_t& read_;
        std::mutex& mutex_;
    };
    const std::vector<Bytes>& data_;
    std::mutex mutex_;
};

// Writes the same entries twice, once into a MemorySink that cannot go back and once into a
// RewritableSink, and compares the bytes, the bytes read and the passes reported; then feeds a
// large entry whose size or bytes differ from the plan.
TEST(Writer, AnOutputThatCanGoBackGetsLargeEntriesReadOnceAndTheSameBytes) {
    // Small; large and shrinking (read once); large and not shrinking
    // (given up on, then copied over what the encoder wrote: read twice).
    std::vector<Bytes> data = {kivo_test::TextLikeBytes(5000, 1), kivo_test::TextLikeBytes(3u << 20, 2),
                               kivo_test::NoiseBytes(3u << 20, 3), kivo_test::TextLikeBytes((3u << 20) + 7, 4)};
    std::vector<WriterEntry> entries(data.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = u"f" + FromUtf8(std::to_string(i));
        entries[i].size = data[i].size();
    }
    for (unsigned threads : {1u, 3u}) {
        for (std::string method : {"-lh5-", "-lh7-"}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + method);
            ArchiveWriterSettings settings;
            settings.threads = threads;
            // The method is picked by its window size, 13 bits for -lh5- and 16 for -lh7-.
            settings.windowBits = method == "-lh5-" ? 13 : 16;
            CancelToken cancel;
            CountingOpener twiceOpener(data);
            MemorySink twice;
            // Without a rewriter the writer reads a large shrinking entry twice, which
            // twiceOpener.read[1] checks below.
            ASSERT_TRUE(WriteArchive(entries, twiceOpener, settings, twice, cancel, nullptr).ok);

            CountingOpener onceOpener(data);
            RewritableSink once;
            settings.rewriter = &once;
            PassLog log;
            WriterResult result = WriteArchive(entries, onceOpener, settings, once, cancel, &log);
            ASSERT_TRUE(result.ok) << static_cast<int>(result.failure);
            // Going back over the header must give exactly the same archive as the two readings.
            EXPECT_EQ(once.bytes, twice.bytes);
            EXPECT_EQ(result.bytes, once.bytes.size());
            // Each entry is read once except the 3 MiB of noise, read twice (encoded and given up
            // on, then copied): 2 × 3145728 = 6291456 bytes.
            EXPECT_EQ(onceOpener.read, (std::vector<uint64_t>{data[0].size(), data[1].size(), 2 * data[2].size(),
                                                              data[3].size()}));
            EXPECT_EQ(twiceOpener.read[1], 2 * data[1].size());
            // One pass, told as pass 0, up to the end.
            for (size_t index : {1u, 3u}) {
                // With a rewriter each large entry reports a single pass numbered 0, ending at its
                // size, and never pass 1 or 2.
                std::pair<size_t, int> onlyPass(index, 0);
                ASSERT_EQ(log.reports.count(onlyPass), 1u);
                EXPECT_EQ(log.reports[onlyPass].back(), data[index].size());
                EXPECT_EQ(log.reports.count(std::make_pair(index, 1)) + log.reports.count(std::make_pair(index, 2)), 0u);
            }
        }
    }
    // A large entry whose size is not the one planned: refused, whether it
    // shrinks or not; so is one whose bytes change before they are copied.
    const struct {
        const char* what;
        Bytes first;
        Bytes second;
    } changed[] = {
        {"shorter than planned", kivo_test::TextLikeBytes(2u << 20, 5), {}},
        {"longer than planned", kivo_test::TextLikeBytes(4u << 20, 5), {}},
        {"not shrinking, then shorter", kivo_test::NoiseBytes(3u << 20, 6), kivo_test::NoiseBytes(2u << 20, 6)},
    };
    for (const auto& c : changed) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> bytes = {c.first};
        std::vector<WriterEntry> one(1);
        one[0].name = u"f";
        one[0].size = 3u << 20;
        CountingOpener opener(bytes);
        // later is set only for the third case; the first two hand out the same bytes at every
        // opening.
        if (!c.second.empty()) opener.later[0] = c.second;
        RewritableSink sink;
        ArchiveWriterSettings settings;
        settings.rewriter = &sink;
        CancelToken cancel;
        WriterResult result = WriteArchive(one, opener, settings, sink, cancel, nullptr);
        EXPECT_FALSE(result.ok);
        // All three cases fail with kChanged.
        EXPECT_EQ(result.failure, WriterFailure::kChanged);
    }
}

TEST_F(Create, OrderIsByNameLevelByLevelWhateverTheOrderGiven) {
    // "a-b" is a file beside the folder "a"; "a" holds "c" and "B".
    MakeTree(dir.path(), {{"b/", {}}, {"b/x", {1}}, {"a-b", {2}}, {"a/", {}}, {"a/c", {3}}, {"a/B", {4}}});
    Created one = CreateInMemory(Options({u"b", u"a-b", u"a"}));
    // Another order of the same paths, with "a" given twice ("a" and "./a"), must give an archive
    // equal to the first one byte for byte.
    Created two = CreateInMemory(Options({u"a", u"b", u"a-b", u"./a"}));
    ASSERT_FALSE(one.summary.failed) << one.messages;
    EXPECT_TRUE(one.archive == two.archive);
    std::vector<std::string> names;
    for (const ParsedEntry& e : ParseArchive(one.archive)) names.push_back(e.Utf8Path());
    // "a/" and everything in it come before "a-b" although '-' (0x2D) is below '/' (0x2F): names
    // are compared level by level, and "a" comes before "a-b". "B" comes before "c" by byte value,
    // 0x42 against 0x63, with no folding of case.
    EXPECT_EQ(names, (std::vector<std::string>{"a/", "a/B", "a/c", "a-b", "b/", "b/x"}));
}

// The folder's 2000000000 and "new"'s 1800000000 are both brought down to 1700000000; "old" at
// 1000000000 is kept.
TEST_F(Create, SourceDateEpochIsAnUpperBoundOnTimes) {
    MakeTree(dir.path(), {{"t/", {}, 2000000000}, {"t/old", {1}, 1000000000}, {"t/new", {2}, 1800000000}});
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    Created created = CreateInMemory(Options({u"t"}));
    ASSERT_FALSE(created.summary.failed) << created.messages;
    std::map<std::string, uint32_t> times;
    for (const ParsedEntry& e : ParseArchive(created.archive)) times[e.Utf8Path()] = e.time;
    EXPECT_EQ(times["t/"], 1700000000u);
    EXPECT_EQ(times["t/old"], 1000000000u);
    EXPECT_EQ(times["t/new"], 1700000000u);

    // Letters, a sign, an exponent and a trailing space are each refused: the run fails, no byte
    // is written and the message names the variable.
    for (const char* bad : {"soon", "-5", "12e3", "1700000000 "}) {
        setenv("SOURCE_DATE_EPOCH", bad, 1);
        Created refused = CreateInMemory(Options({u"t"}));
        EXPECT_TRUE(refused.summary.failed) << bad;
        EXPECT_TRUE(refused.archive.empty()) << bad;
        EXPECT_TRUE(Has(refused.messages, "SOURCE_DATE_EPOCH")) << refused.messages;
    }
}

// -86400, a day before 1970, becomes 0; 4000000000 is above 0x7FFFFFFF (2147483647) and becomes
// that. "early" sorts before "late".
TEST_F(Create, TimesOutsideThirtyOneBitsAreClamped) {
    MakeTree(dir.path(), {{"early", {1}, -86400}, {"late", {2}, 4000000000LL}});
    Created created = CreateInMemory(Options({u"early", u"late"}));
    ASSERT_FALSE(created.summary.failed) << created.messages;
    std::vector<ParsedEntry> entries = ParseArchive(created.archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].time, 0u);
    EXPECT_EQ(entries[1].time, 0x7FFFFFFFu);
}

// ------------------------------------------------------- what is left out

TEST_F(Create, LinksAndSpecialFilesAreLeftOutWithAWarningEach) {
    // A link to a file in the tree, a link to nothing, a pipe, and a link given itself as a path
    // are each left out with one warning, and the run still succeeds.
    MakeTree(dir.path(), {{"s/", {}}, {"s/real.txt", {1, 2, 3}}});
    ASSERT_EQ(symlink("real.txt", (dir / "s/link.txt").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere", (dir / "s/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "s/pipe").c_str(), 0600), 0);
    // A link given on the command line is not followed either, even though it leads to a folder
    // that is itself stored.
    ASSERT_EQ(symlink("s", (dir / "given-link").c_str()), 0);
    Created created = CreateInMemory(Options({u"s", u"given-link"}));
    ASSERT_FALSE(created.summary.failed) << created.messages;
    EXPECT_EQ(created.summary.warnings, 4u) << created.messages;
    for (const char* name : {"s/link.txt: left out: a symbolic link", "s/dangling: left out: a symbolic link",
                             "s/pipe: left out: not a regular file", "given-link: left out: a symbolic link"}) {
        EXPECT_TRUE(Has(created.messages, name)) << name << "\n" << created.messages;
    }
    std::vector<std::string> names;
    for (const ParsedEntry& e : ParseArchive(created.archive)) names.push_back(e.Utf8Path());
    // real.txt is stored once, under its own name; link.txt does not add a second entry for it.
    EXPECT_EQ(names, (std::vector<std::string>{"s/", "s/real.txt"}));
}

// A missing path fails the run and the archive stays empty, so every path is looked at before
// writing begins.
TEST_F(Create, MissingFilesFailTheRunBeforeAByteIsWritten) {
    MakeTree(dir.path(), {{"here.txt", {1}}});
    Created created = CreateInMemory(Options({u"here.txt", u"not-here.txt"}));
    EXPECT_TRUE(created.summary.failed);
    EXPECT_TRUE(created.archive.empty());
    EXPECT_TRUE(Has(created.messages, "not-here.txt: no such file or folder")) << created.messages;
}

// With the folder set to "in", "../out.txt" would reach outside it: the run fails with nothing
// written.
TEST_F(Create, DotDotLevelsAreRefusedAndLeadingSlashesRemoved) {
    MakeTree(dir.path(), {{"in/", {}}, {"in/a.txt", {1}}, {"out.txt", {2}}});
    CreateOptions climbing = Options({u"../out.txt"});
    climbing.directory = FromUtf8((dir / "in").string());
    Created refused = CreateInMemory(climbing);
    EXPECT_TRUE(refused.summary.failed);
    EXPECT_TRUE(refused.archive.empty());
    EXPECT_TRUE(Has(refused.messages, "../out.txt: refusing a path with a \"..\" level")) << refused.messages;

    // No folder is set and the path is absolute; the stored name is that path without its first
    // character, the '/', and the message appears once.
    CreateOptions absolute;
    absolute.paths = {FromUtf8((dir / "in" / "a.txt").string())};
    Created created = CreateInMemory(absolute);
    ASSERT_FALSE(created.summary.failed) << created.messages;
    std::vector<ParsedEntry> entries = ParseArchive(created.archive);
    ASSERT_EQ(entries.size(), 1u);
    std::string stored = (dir / "in" / "a.txt").string().substr(1);
    EXPECT_EQ(entries[0].Utf8Path(), stored);
    EXPECT_EQ(CountOf(created.messages, "removing the leading '/'"), 1) << created.messages;
}

// Given ".", the entries are the folder's contents with no "./" prefix and no entry for the folder
// itself.
TEST_F(Create, ContentsOfTheFolderGivenAsDotHaveNoPrefix) {
    MakeTree(dir.path(), {{"top/", {}}, {"top/a", {1}}, {"top/sub/", {}}, {"top/sub/b", {2}}});
    CreateOptions options = Options({u"."});
    options.directory = FromUtf8((dir / "top").string());
    Created created = CreateInMemory(options);
    ASSERT_FALSE(created.summary.failed) << created.messages;
    std::vector<std::string> names;
    for (const ParsedEntry& e : ParseArchive(created.archive)) names.push_back(e.Utf8Path());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "sub/", "sub/b"}));
}

TEST_F(Create, TheOutputsAreLeftOutUnderTheirOwnNamesAndAHardLinkToTheOldOneIsStored) {
    // out.lzh stands for the archive being replaced and out.lzh.part for the one being written;
    // both are inside the tree.
    MakeTree(dir.path(), {{"w/", {}}, {"w/a.txt", {1}}, {"w/out.lzh", {7, 7}}, {"w/out.lzh.part", {}}, {"w/same", {2}}});
    // Another name of the output to be replaced keeps its bytes when the
    // output is replaced: it is a file of the tree like any other. Before,
    // it was left out without a word. Another name of the file being
    // written cannot be read whole: left out, said.
    ASSERT_EQ(link((dir / "w/out.lzh").c_str(), (dir / "w/other-name").c_str()), 0);
    ASSERT_EQ(link((dir / "w/out.lzh.part").c_str(), (dir / "w/part-name").c_str()), 0);
    CreateOptions options = Options({u"w"});
    // The two outputs are left out under their own names without a warning; of the hard links,
    // other-name is stored and part-name is left out with the only warning of the run.
    options.writing = FromUtf8((dir / "w" / "out.lzh.part").string());
    options.replacing = FromUtf8((dir / "w" / "out.lzh").string());
    Created created = CreateInMemory(options);
    ASSERT_FALSE(created.summary.failed) << created.messages;
    std::vector<std::string> names;
    for (const ParsedEntry& e : ParseArchive(created.archive)) names.push_back(e.Utf8Path());
    EXPECT_EQ(names, (std::vector<std::string>{"w/", "w/a.txt", "w/other-name", "w/same"}));
    EXPECT_EQ(created.summary.warnings, 1u);
    EXPECT_TRUE(Has(created.messages, (dir / "w/part-name").string() +
                                          ": left out: it is another name of the archive being written"))
        << created.messages;
}

// Runs the real command with a relative output inside the tree it archives.
TEST_F(Create, TheCommandStoresAHardLinkToItsOutputAndReplacesTheOutput) {
    MakeTree(dir.path(), {{"w/", {}}, {"w/a.txt", {1}}, {"w/out.lzh", {'o', 'l', 'd'}}});
    ASSERT_EQ(link((dir / "w/out.lzh").c_str(), (dir / "w/old-copy").c_str()), 0);
    std::string output;
    ASSERT_EQ(RunProgram({KIVOSFX_BINARY, "create", "-o", "w/out.lzh", "w"}, &output, dir.path().string()), 0)
        << output;
    std::vector<std::string> names;
    for (const ParsedEntry& e : ParseArchive(kivo_test::ReadFileBytes(dir / "w/out.lzh"))) names.push_back(e.Utf8Path());
    // old-copy, a hard link to the old output, is stored as an entry, while out.lzh itself is not.
    EXPECT_EQ(names, (std::vector<std::string>{"w/", "w/a.txt", "w/old-copy"}));
    // After the run old-copy still holds "old", so the new archive did not write its bytes into
    // the file the two names shared.
    EXPECT_EQ(kivo_test::ReadFileBytes(dir / "w/old-copy"), (Bytes{'o', 'l', 'd'}));
}

// name is a single level below "u/".
struct UnsafeName {
    const char* name;
    const char* reason;  // nullptr: Windows takes it
    bool leftOut;        // what the setup would refuse is not stored at all
};

TEST_F(Create, NamesWindowsCannotHoldAreLeftOutAndThoseItAltersStoredWithAWarning) {
    // Device names count with any extension or a trailing space, and so do the characters ? * | "
    // < and control characters: these are left out. A trailing dot or a ':' is stored with a
    // warning; names like CONSOLE, com10 and LPT are no device names and get no message.
    const UnsafeName cases[] = {
        {"CON", "device name", true},          {"con.txt", "device name", true},
        {"Aux.tar.gz", "device name", true},   {"LPT1", "device name", true},
        {"com9.log", "device name", true},     {"nul ", "device name", true},
        {"what?", "holds '?'", true},          {"star*", "holds '*'", true},
        {"pipe|", "holds '|'", true},          {"quote\"", "holds '\"'", true},
        {"lt<gt>", "holds '<'", true},         {"tab\tname", "control character", true},
        {"trailing.", "ends in a dot", false}, {"a:b", "holds ':'", false},
        {"CONSOLE", nullptr, false},           {"com10", nullptr, false},
        {"LPT", nullptr, false},               {"a.b.c", nullptr, false},
        {".hidden", nullptr, false},           {"spaces inside", nullptr, false},
    };
    std::vector<TreeItem> tree = {{"u/", {}}};
    for (const UnsafeName& c : cases) tree.push_back({std::string("u/") + c.name, {7}});
    tree.push_back({"u/trail dot./", {}});
    tree.push_back({"u/trail dot./in", {1}});
    tree.push_back({"u/AUX/", {}});
    tree.push_back({"u/AUX/in", {2}});
    MakeTree(dir.path(), tree);
    Created created = CreateInMemory(Options({u"u"}));
    ASSERT_FALSE(created.summary.failed) << created.messages;
    std::vector<std::string> stored;
    for (const ParsedEntry& e : ParseArchive(created.archive)) stored.push_back(e.Utf8Path());
    auto has = [&](const std::string& name) { return std::find(stored.begin(), stored.end(), name) != stored.end(); };
    for (const UnsafeName& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown = std::string("u/") + c.name;
        // Messages show a tab as "\x09", so the expected text escapes it.
        if (std::string(c.name).find('\t') != std::string::npos) shown = "u/tab\\x09name";
        // A name is in the archive just when it is not left out; "stored as it is" appears only
        // for a name with a reason that is still stored.
        EXPECT_EQ(has(std::string("u/") + c.name), !c.leftOut);
        EXPECT_EQ(Has(created.messages, shown + ": left out"), c.leftOut) << created.messages;
        EXPECT_EQ(Has(created.messages, shown + ": stored as it is"), c.reason != nullptr && !c.leftOut)
            << created.messages;
        if (c.reason != nullptr) {
            // The reason text that WindowsNameText gives for the name holds the expected words.
            EXPECT_TRUE(Has(WindowsNameText(FindWindowsNameProblem(FromUtf8(c.name))), c.reason));
        }
        // One rule with extraction: what is left out here, a setup refuses.
        EXPECT_EQ(IsWindowsReservedName(FromUtf8(c.name)), c.leftOut);
    }
    // A folder Windows cannot hold goes with everything in it; one whose
    // name it only alters is stored with its contents.
    EXPECT_TRUE(Has(created.messages, "u/trail dot.: stored as it is")) << created.messages;
    // The folder whose name ends in a dot is stored with its file inside.
    EXPECT_TRUE(has("u/trail dot./in"));
    EXPECT_TRUE(Has(created.messages, "u/AUX: left out")) << created.messages;
    // The AUX folder and its file are both absent, with one "left out" message for the folder.
    EXPECT_FALSE(has("u/AUX/"));
    EXPECT_FALSE(has("u/AUX/in"));
}

// "Read.me" and "READ.ME" give one warning between them, and both are still stored: four entries
// with the folder.
TEST_F(Create, NamesThatDifferOnlyInCaseGetAWarning) {
    MakeTree(dir.path(), {{"c/", {}}, {"c/Read.me", {1}}, {"c/READ.ME", {2}}, {"c/other", {3}}});
    Created created = CreateInMemory(Options({u"c"}));
    ASSERT_FALSE(created.summary.failed) << created.messages;
    EXPECT_EQ(created.summary.warnings, 1u) << created.messages;
    EXPECT_TRUE(Has(created.messages, "on Windows its name is the same as")) << created.messages;
    EXPECT_EQ(ParseArchive(created.archive).size(), 4u);
}

// 0xE9 on its own is not valid UTF-8 (a lead byte with no continuation), so the run fails and no
// byte is written.
TEST_F(Create, NamesThatAreNotUtf8FailTheRun) {
    fs::create_directories(dir / "bad");
    kivo_test::WriteFileBytes(dir / "bad" / std::string("latin1-\xE9.txt"), {1});
    Created created = CreateInMemory(Options({u"bad"}));
    EXPECT_TRUE(created.summary.failed);
    EXPECT_TRUE(created.archive.empty());
    EXPECT_TRUE(Has(created.messages, "is not valid text")) << created.messages;
}

// A backslash in a name, and U+FFFF (the bytes EF BF BF), are each left out with one warning; the
// run succeeds with the rest.
TEST_F(Create, NamesHoldingWhatReadersTakeForSeparatorsAreLeftOutWithAWarning) {
    MakeTree(dir.path(), {{"b/", {}}, {"b/ok", {1}}});
    kivo_test::WriteFileBytes(dir / "b" / "back\\slash", {2});
    kivo_test::WriteFileBytes(dir / "b" / "non\xEF\xBF\xBF" "character", {3});
    Created created = CreateInMemory(Options({u"b"}));
    ASSERT_FALSE(created.summary.failed) << created.messages;
    EXPECT_EQ(created.summary.warnings, 2u);
    EXPECT_TRUE(Has(created.messages, "back\\slash: left out: LHA readers take the backslash")) << created.messages;
    EXPECT_TRUE(Has(created.messages, "left out: LHA readers take the character U+FFFF")) << created.messages;
    std::vector<std::string> names;
    for (const ParsedEntry& e : ParseArchive(created.archive)) names.push_back(e.Utf8Path());
    EXPECT_EQ(names, (std::vector<std::string>{"b/", "b/ok"}));
}

// "-lh4-" is no method the writer knows, "lh7" lacks its dashes, and efforts 0 and 10 are outside
// 1 to 9; each fails the run before any byte, with the message naming the cause.
TEST_F(Create, BadMethodsAndEffortsAreRefused) {
    MakeTree(dir.path(), {{"f", {1}}});
    struct {
        const char* method;
        int effort;
        const char* said;
    } cases[] = {{"-lh4-", 6, "unknown method"}, {"lh7", 6, "unknown method"}, {"-lh7-", 0, "effort"},
                 {"-lh7-", 10, "effort"}};
    for (const auto& c : cases) {
        CreateOptions options = Options({u"f"});
        options.method = c.method;
        options.effort = c.effort;
        Created created = CreateInMemory(options);
        EXPECT_TRUE(created.summary.failed) << c.method << c.effort;
        EXPECT_TRUE(created.archive.empty());
        EXPECT_TRUE(Has(created.messages, c.said)) << created.messages;
    }
}

// A token cancelled before the run starts gives a summary that is cancelled but not failed.
TEST_F(Create, ACancelledRunSaysSo) {
    MakeTree(dir.path(), {{"f", kivo_test::TextLikeBytes(100000, 1)}});
    MemorySink sink;
    FILE* messages = tmpfile();
    // Messages go to a temporary file, so nothing reaches the test's own output.
    Terminal terminal(messages);
    CancelToken cancel;
    cancel.Cancel();
    CreateSummary summary = CreateArchiveReported(Options({u"f"}), QuietExtras(), sink, terminal, cancel);
    std::fclose(messages);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_FALSE(summary.failed);
}

// Takes `room` bytes, then refuses every write as a full disk would.
class FullSink : public ByteSink {
public:
    // Takes whole writes while room lasts; a write larger than what is left is refused entirely,
    // and every later one with it, since room no longer shrinks.
    explicit FullSink(uint64_t room) : room_(room) {}
    bool Put(const uint8_t*, uint32_t count) override {
        if (count > room_) return false;
        room_ -= count;
        return true;
    }
    // The error code a caller would read after a refused write.
    uint32_t Error() const override { return ENOSPC; }

private:
    uint64_t room_;
};

// Each room is tried with one and three threads; every run must fail as a refused write, not a
// cancel, and leave the messages file empty.
TEST_F(Create, ARefusedWriteFailsTheRunAndIsLeftToTheCallerToName) {
    MakeTree(dir.path(), {{"full/", {}},
                          {"full/small.txt", kivo_test::TextLikeBytes(5000, 1)},
                          {"full/large.txt", kivo_test::TextLikeBytes(3u << 20, 2)},
                          {"full/large.bin", kivo_test::NoiseBytes(3u << 20, 3)}});
    // Nothing at all; inside the first header; inside each large entry's
    // second pass (compressed, then stored); at the end-of-archive byte.
    Created whole = CreateInMemory(Options({u"full"}));
    ASSERT_FALSE(whole.summary.failed) << whole.messages;
    // The last room leaves space for everything but the final end-of-archive byte.
    for (uint64_t room : {uint64_t(0), uint64_t(10), uint64_t(100000), uint64_t(2u << 20),
                          uint64_t(whole.archive.size() - 1)}) {
        SCOPED_TRACE(room);
        for (unsigned threads : {1u, 3u}) {
            CreateOptions options = Options({u"full"});
            options.threads = threads;
            FullSink sink(room);
            FILE* messages = tmpfile();
            CreateSummary summary;
            {
                Terminal terminal(messages);
                CancelToken cancel;
                summary = CreateArchiveReported(options, QuietExtras(), sink, terminal, cancel);
            }
            // ftell of 0 means nothing was written to the messages file.
            EXPECT_EQ(std::ftell(messages), 0) << "the writer named the failure itself";
            std::fclose(messages);
            EXPECT_TRUE(summary.failed);
            // writeFailed tells the caller that the failure was the output's and is left for it to
            // name.
            EXPECT_TRUE(summary.writeFailed);
            EXPECT_FALSE(summary.cancelled);
        }
    }
}

// ------------------------------------------------- unreadable, as a user

// The driver runs as the user "nobody" when the tests run as root, who
// reads every file whatever its mode.
std::vector<std::string> AsUnprivileged(std::vector<std::string> argv) {
    // Not root: the command runs as it is. As root it runs under setpriv as user and group 65534
    // with no other groups.
    if (geteuid() != 0) return argv;
    std::vector<std::string> wrapped = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

TEST_F(Create, AnUnreadableFileFailsTheRunAndLeavesNoArchive) {
    // Skipped only when running as root without setpriv, since then nothing could read as another
    // user.
    if (geteuid() == 0 && !kivo_test::ToolAvailable("setpriv")) KIVO_SKIP_MISSING("setpriv is missing");
    MakeTree(dir.path(), {{"r/", {}}, {"r/fine.txt", {1}}, {"r/secret.txt", {2}}, {"r/closed/", {}}});
    // The temporary folder and "r" are opened to everyone, so the user 65534 can reach them; only
    // secret.txt and closed are shut.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "r", fs::perms::all);
    ASSERT_EQ(chmod((dir / "r/secret.txt").c_str(), 0), 0);
    const struct {
        const char* path;
        const char* said;
    } cases[] = {{"r/secret.txt", "r/secret.txt: cannot open: Permission denied"},
                 {"r/closed", "r/closed: cannot list the folder: Permission denied"}};
    ASSERT_EQ(chmod((dir / "r/closed").c_str(), 0), 0);
    // Each case runs the command on one path; the run must end with status 1, the message naming
    // the path and the cause, and no out.lzh left behind.
    for (const auto& c : cases) {
        std::string log;
        fs::path out = dir / "out.lzh";
        int status = RunProgram(AsUnprivileged({KIVOSFX_BINARY, "create", "-o", out.string(), "-C", dir.path().string(), c.path}),
                         &log);
        EXPECT_EQ(status, 1) << log;
        EXPECT_TRUE(Has(log, c.said)) << log;
        EXPECT_FALSE(fs::exists(out));
    }
    // closed is opened again so the temporary folder can be removed.
    chmod((dir / "r/closed").c_str(), 0755);
}

// ------------------------------------------------------------ large files

// Keeps the first bytes (the header) and the CRC and count of the rest.
class HeadSink : public ByteSink {
public:
    // Keeps the first keep bytes written; total counts all of them, and last holds the final byte
    // of the last write that had any.
    explicit HeadSink(size_t keep) : keep_(keep) {}
    bool Put(const uint8_t* bytes, uint32_t count) override {
        // What still fits: with keep 200, 150 bytes kept and a write of 100, 50 are taken.
        size_t take = std::min<size_t>(count, keep_ > head.size() ? keep_ - head.size() : 0);
        head.insert(head.end(), bytes, bytes + take);
        total += count;
        // last starts at 0xAA, so a run that wrote nothing cannot pass the end-of-archive check.
        last = count ? bytes[count - 1] : last;
        return true;
    }
    Bytes head;
    uint64_t total = 0;
    // Starts at 0xAA, not 0, so that the check against 0 below means a zero byte was written.
    uint8_t last = 0xAA;

private:
    size_t keep_;
};

TEST_F(Create, AFileOfMoreThanFourGibibytesGetsSixtyFourBitSizes) {
    // 4 GiB and 12345 bytes, above any 32-bit size: "start", a hole of size - 10 bytes, then
    // "end!!", so the file reaches exactly size bytes with almost nothing on disk.
    const uint64_t size = (4ull << 30) + 12345;
    kivo_test::WriteSparseFile(dir / "big.bin", {kivo_test::Written(kivo_test::ToBytes("start")),
                                                 kivo_test::Hole(size - 10),
                                                 kivo_test::Written(kivo_test::ToBytes("end!!"))});
    // Stored here, so that it takes seconds; compressed with KIVO_LARGE_TESTS.
    std::vector<const char*> methods = {"-lh0-"};
    if (std::getenv("KIVO_LARGE_TESTS")) methods.push_back("-lh5-");
    for (const char* method : methods) {
        SCOPED_TRACE(method);
        CreateOptions options = Options({u"big.bin"});
        options.method = method;
        options.effort = 1;
        HeadSink sink(200);
        FILE* messages = tmpfile();
        Terminal terminal(messages);
        CancelToken cancel;
        CreateSummary summary = CreateArchiveReported(options, QuietExtras(), sink, terminal, cancel);
        std::fclose(messages);
        ASSERT_FALSE(summary.failed);
        // The end-of-archive byte is 0.
        EXPECT_EQ(sink.last, 0);  // the end-of-archive byte
        HeaderReader reader;
        EntryHeader header;
        MemorySource source(sink.head.data(), sink.head.size());
        ASSERT_EQ(reader.Read(source, nullptr, header), HeaderStatus::kEntry);
        EXPECT_EQ(header.originalSize, size);
        // Header, data and the one end byte are everything written, so the archive holds this
        // single entry.
        EXPECT_EQ(header.headerSize + header.compressedSize + 1, sink.total);
        if (std::string(method) == "-lh0-") {
            // Stored, the data is the file's own size.
            EXPECT_EQ(header.compressedSize, size);
        }
        bool large = false;
        // From byte 24 on the kept header, each step reads a 16-bit little-endian length, looks at
        // the type byte two bytes after it, and moves on by that length; a length of 0 ends the
        // walk.
        for (uint32_t at = 24; at + 3 <= header.headerSize;) {
            uint32_t next = sink.head[at] | sink.head[at + 1] << 8;
            if (next == 0) break;
            // 0x42 is the type that must be present here and absent for small entries.
            large = large || sink.head[at + 2] == 0x42;
            at += next;
        }
        EXPECT_TRUE(large);
    }
}

// ------------------------------------------------------------ the stub

TEST(StubLocator, LooksInTheBuildTreeBesideTheToolAndUnderShare) {
    // Candidates are, in order, the win folder beside the tool, the tool's own folder, and
    // share/kivosfx one level above it; the ".." is kept as it is, not resolved.
    std::vector<std::u16string> candidates = StubCandidates(u"/opt/kivo/bin/kivosfx");
    EXPECT_EQ(candidates, (std::vector<std::u16string>{u"/opt/kivo/bin/win/kivosfx-stub.exe",
                                                        u"/opt/kivo/bin/kivosfx-stub.exe",
                                                        u"/opt/kivo/bin/../share/kivosfx/kivosfx-stub.exe"}));
}

}  // namespace
namespace {

// Keeps what it is told, and once the file `after` is under way runs `swap`
// (on one thread, the next file is opened only after it): whatever takes a
// file's place between the walk and its reading.
class SwappingObserver final : public CreateObserver {
public:
    // swap runs only once, on the first progress report for after, and is then cleared.
    SwappingObserver(std::u16string after, std::function<void()> swap) : after_(std::move(after)), swap_(std::move(swap)) {}
    // Every event is kept in order, so the last one is the run's final issue.
    void Issue(const CreateEvent& event) override { events.push_back(event); }
    void Progress(const std::u16string& file, uint64_t, uint64_t) override {
        if (file == after_ && swap_) {
            swap_();
            swap_ = nullptr;
        }
    }
    std::vector<CreateEvent> events;

private:
    std::u16string after_;
    std::function<void()> swap_;
};

}  // namespace

// Each case swaps t/b for a link to secret, a pipe, or a new regular file of "nnn" renamed over
// it; every one must fail the run with a kReplaced issue naming t/b, and secret's bytes must not
// be stored.
TEST_F(Create, AFileReplacedAfterTheWalkIsNotReadButNamed) {
    // The walk finds t/a and t/b as files; once t/a is written, t/b becomes
    // something else. Before, a link was followed (its target's bytes
    // stored) and a pipe hung the run.
    struct Case {
        const char* name;
        std::function<void(const fs::path& b, const fs::path& secret)> swap;
    } cases[] = {
        {"a link to another file",
         [](const fs::path& b, const fs::path& secret) {
             fs::remove(b);
             fs::create_symlink(secret, b);
         }},
        {"a pipe",
         [](const fs::path& b, const fs::path&) {
             fs::remove(b);
             ASSERT_EQ(mkfifo(b.c_str(), 0600), 0);
         }},
        {"another file renamed over it",
         [](const fs::path& b, const fs::path&) {
             kivo_test::WriteFileBytes(b.string() + ".new", Bytes(3, 'n'));
             fs::rename(b.string() + ".new", b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // t is removed and made again so each case starts from the regular file b.
        fs::remove_all(dir / "t");
        MakeTree(dir.path(), {{"t/", {}}, {"t/a", {1}}, {"t/b", {2, 2, 2}}, {"secret", Bytes(3, 's')}});
        fs::path b = dir / "t/b";
        fs::path secret = dir / "secret";
        SwappingObserver observer(u"t/a", [&] { c.swap(b, secret); });
        CreateOptions options = Options({u"t"});
        options.threads = 1;
        MemorySink sink;
        CancelToken cancel;
        // CreateArchive is called with the observer itself, so the issues come back as events
        // rather than text.
        CreateSummary summary = CreateArchive(options, sink, observer, cancel);
        EXPECT_TRUE(summary.failed);
        ASSERT_FALSE(observer.events.empty());
        EXPECT_EQ(observer.events.back().issue, CreateIssue::kReplaced);
        EXPECT_EQ(ToUtf8(observer.events.back().path), (dir / "t/b").string());
        EXPECT_EQ(CreateIssueText(observer.events.back()),
                  (dir / "t/b").string() + ": replaced since it was looked at (by a link, a pipe or another file): "
                                           "not read");
        std::string stored(sink.bytes.begin(), sink.bytes.end());
        // "sss" is secret's content; its absence shows the link was not followed.
        EXPECT_EQ(stored.find("sss"), std::string::npos);
    }
}

}  // namespace create_test

namespace create_test {
namespace {

// Exchanges a folder for a link the moment the walk reports the link
// planted in it: the walk has then listed that folder and is about to look
// at the names after the link's.
class WalkSwapObserver final : public CreateObserver {
public:
    // swap runs once, on the first link reported as left out.
    explicit WalkSwapObserver(std::function<void()> swap) : swap_(std::move(swap)) {}
    void Issue(const CreateEvent& event) override {
        events.push_back(event);
        if (event.issue == CreateIssue::kLinkLeftOut && swap_) {
            swap_();
            swap_ = nullptr;
        }
    }
    void Progress(const std::u16string&, uint64_t, uint64_t) override {}
    std::vector<CreateEvent> events;

private:
    std::function<void()> swap_;
};

}  // namespace

TEST_F(Create, AFolderExchangedForALinkDuringTheWalkLetsNothingFromOutsideIn) {
    // t/d/e holds "a-link" (reported, which is when the exchange happens)
    // and "secret.txt". The private folder holds the same names, its
    // secret.txt readable by its owner only. Before, the names after the
    // link were looked at and read by path, through the link: the private
    // file went into the archive and the run succeeded.
    struct Case {
        const char* swapped;  // the level exchanged: the folder being walked, or one above it
    } cases[] = {{"t/d/e"}, {"t/d"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swapped);
        fs::remove_all(dir / "t");
        fs::remove_all(dir / "private");
        fs::remove_all(dir / "moved");
        MakeTree(dir.path(), {{"t/", {}}, {"t/d/", {}}, {"t/d/e/", {}}, {"t/d/e/secret.txt", Bytes(6, 'p')},
                              {"private/", {}}, {"private/d/", {}}, {"private/d/e/", {}},
                              {"private/d/e/secret.txt", Bytes(6, 'S')}});
        fs::create_symlink("secret.txt", dir / "t/d/e/a-link");
        fs::create_symlink("secret.txt", dir / "private/d/e/a-link");
        // The private secret.txt is readable by its owner only, and its bytes are "SSSSSS" where
        // the tree's are "pppppp".
        fs::permissions(dir / "private/d/e/secret.txt", fs::perms::owner_read | fs::perms::owner_write);
        fs::path swapped = dir / c.swapped;
        // The link leads to the same place under private: "t/d" gives private/d, "t/d/e"
        // private/d/e.
        fs::path target = dir / "private" / fs::path(c.swapped).lexically_relative("t");
        WalkSwapObserver observer([&] {
            // The real folder is moved aside to "moved" and a link to private takes its name.
            fs::rename(swapped, dir / "moved");
            fs::create_symlink(target, swapped);
        });
        MemorySink sink;
        CancelToken cancel;
        CreateSummary summary = CreateArchive(Options({u"t"}), sink, observer, cancel);
        ASSERT_FALSE(observer.events.empty());
        // The link must be in place, or the case would test nothing.
        EXPECT_TRUE(fs::is_symlink(swapped)) << "the exchange did not happen";
        std::string stored(sink.bytes.begin(), sink.bytes.end());
        EXPECT_EQ(stored.find("SSSSSS"), std::string::npos);
        // The file the walk saw is no longer where its path leads: refused
        // by name, and the run fails.
        EXPECT_TRUE(summary.failed);
        EXPECT_EQ(observer.events.back().issue, CreateIssue::kReplaced);
        // The issue names the path below t that the walk saw, not the private file the path now
        // leads to.
        EXPECT_EQ(CreateIssueText(observer.events.back()),
                  (dir / "t/d/e/secret.txt").string() +
                      ": replaced since it was looked at (by a link, a pipe or another file): not read");
    }
}

TEST_F(Create, ALinkAtTheTopOrAFolderTooDeepIsNotWalked) {
    MakeTree(dir.path(), {{"real/", {}}, {"real/f", {1}}});
    fs::create_symlink("real", dir / "link");
    Created linked = CreateInMemory(Options({u"link"}));
    // A link given at the top is left out with a warning, not walked into.
    EXPECT_TRUE(Has(linked.messages, "left out: a symbolic link")) << linked.messages;

    // Deeper than any tree anyone builds: refused by name, not a run out of
    // descriptors. Made level by level, as paths this long cannot be opened.
    int at = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    for (int level = 0; level < 520; ++level) {
        ASSERT_EQ(mkdirat(at, "d", 0755), 0);
        int next = openat(at, "d", O_RDONLY | O_DIRECTORY);
        // The descriptor of the level above is closed at once, so only one is open at any time.
        close(at);
        ASSERT_GE(next, 0);
        at = next;
    }
    close(at);
    Created deep = CreateInMemory(Options({u"d"}));
    EXPECT_TRUE(deep.summary.failed);
    // 520 levels is more than the limit of 512: the run fails and says where it stopped.
    EXPECT_TRUE(Has(deep.messages, ": not walked: more than 512 folder levels deep")) << deep.messages;
}

}  // namespace create_test

namespace create_test {

TEST_F(Create, ExcludesAndListsChooseWhatGoesIn) {
    MakeTree(dir.path(), {{"src/", {}}, {"src/a/", {}}, {"src/a/x.pdb", {1}}, {"src/a/y.txt", {2}},
                          {"src/a/.git/", {}}, {"src/a/.git/HEAD", {3}}, {".git/", {}}, {".git/config", {4}},
                          {"src/build/", {}}, {"src/build/tmp/", {}}, {"src/build/tmp/t.o", {5}},
                          {"src/build/keep.txt", {6}}, {"src/b.log", {7}}, {"src/b.logs", {8}}});
    // ex.txt holds "*.log" ended by CR LF, an empty line, then ".git".
    kivo_test::WriteFileBytes(dir / "ex.txt", Bytes{'*', '.', 'l', 'o', 'g', '\r', '\n', '\n', '.', 'g', 'i', 't', '\n'});
    // paths.txt holds "src/a/y.txt" ended by CR LF, an empty line, then "src/b.logs" with no final
    // newline.
    kivo_test::WriteFileBytes(dir / "paths.txt", Bytes{'s', 'r', 'c', '/', 'a', '/', 'y', '.', 't', 'x', 't', '\r',
                                                       '\n', '\n', 's', 'r', 'c', '/', 'b', '.', 'l', 'o', 'g', 's'});
    // paths0.txt holds "src/b.log", an empty item between two NULs, then "src/a/x.pdb".
    kivo_test::WriteFileBytes(dir / "paths0.txt", Bytes{'s', 'r', 'c', '/', 'b', '.', 'l', 'o', 'g', 0, 0,
                                                        's', 'r', 'c', '/', 'a', '/', 'x', '.', 'p', 'd', 'b', 0});
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> names;
    } cases[] = {
        // A pattern without '/' matches a name at any depth; '*' takes '/'.
        {{"--exclude", "*.pdb", "--exclude", ".git", "src", ".git"},
         {"src/", "src/a/", "src/a/y.txt", "src/b.log", "src/b.logs", "src/build/", "src/build/keep.txt",
          "src/build/tmp/", "src/build/tmp/t.o"}},
        // A folder left out takes everything below it, wherever it is.
        {{"--exclude", "build/tmp", "--exclude", "src/a", "src"},
         {"src/", "src/b.log", "src/b.logs", "src/build/", "src/build/keep.txt"}},
        // A pattern matches whole levels: "*.log" is not "*.logs".
        {{"--exclude-from", "ex.txt", "src"},
         {"src/", "src/a/", "src/a/x.pdb", "src/a/y.txt", "src/b.logs", "src/build/", "src/build/keep.txt",
          "src/build/tmp/", "src/build/tmp/t.o"}},
        // Lists add to the paths given; empty lines and CRs are no paths.
        {{"-T", "paths.txt", ".git"}, {".git/", ".git/config", "src/a/y.txt", "src/b.logs"}},
        {{"--null", "--files-from=paths0.txt"}, {"src/a/x.pdb", "src/b.log"}},
        {{"-T", "paths.txt", "--exclude", "*.logs"}, {"src/a/y.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // --quiet, so a run that succeeds prints nothing at all.
        std::vector<std::string> argv = {KIVOSFX_BINARY, "create", "--quiet", "-o", "out.lzh"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output;
        ASSERT_EQ(RunProgram(argv, &output, dir.path().string()), 0) << output;
        EXPECT_EQ(output, "");
        std::vector<std::string> names;
        for (const ParsedEntry& e : ParseArchive(kivo_test::ReadFileBytes(dir / "out.lzh"))) names.push_back(e.Utf8Path());
        EXPECT_EQ(names, c.names);
    }
    // A list that cannot be read fails the run, named, before anything is written.
    std::string output;
    // A list that cannot be read ends the run with status 1 and a message prefixed with the
    // program's name, and no output file is made.
    EXPECT_EQ(RunProgram({KIVOSFX_BINARY, "create", "-o", "none.lzh", "-T", "missing.txt"}, &output,
                         dir.path().string()),
              1);
    EXPECT_TRUE(Has(output, "kivosfx: missing.txt: cannot read: ")) << output;
    EXPECT_FALSE(fs::exists(dir / "none.lzh"));
}

// With -v each entry's name is printed in archive order, then one summary line with the entry
// count, original size, archive size, ratio and seconds.
TEST_F(Create, VerboseNamesEachEntryAndASummaryEndsTheRunUnlessQuiet) {
    MakeTree(dir.path(), {{"w/", {}}, {"w/b.txt", Bytes(3000, 'b')}, {"w/a/", {}}, {"w/a/c.txt", Bytes(1000, 'c')}});
    std::string output;
    ASSERT_EQ(RunProgram({KIVOSFX_BINARY, "create", "-v", "-o", "out.lzh", "w"}, &output, dir.path().string()), 0);
    // Archive order: "w/a/" and its file before "w/b.txt".
    std::string names = "w/\nw/a/\nw/a/c.txt\nw/b.txt\n";
    ASSERT_EQ(output.substr(0, names.size()), names) << output;
    uint64_t size = fs::file_size(dir / "out.lzh");
    std::smatch match;
    std::string summary = output.substr(names.size());
    // 4000 bytes of data show as 3.9 KiB (4000 / 1024 = 3.906); the arrow is U+2192 in UTF-8 (E2
    // 86 92). The archive size and the ratio are captured, the time is matched by any value with
    // one decimal.
    ASSERT_TRUE(std::regex_match(summary, match,
                                 std::regex("4 entries, 3\\.9 KiB \xE2\x86\x92 ([0-9]+) B \\(([0-9.]+)%\\) in "
                                            "[0-9]+\\.[0-9] s\n")))
        << summary;
    // The size in the summary equals the output file's size.
    EXPECT_EQ(std::stoull(match[1]), size);

    // Quiet: nothing at all on success. To standard output: the names and
    // the summary go to standard error, the archive alone to standard out.
    ASSERT_EQ(RunProgram({KIVOSFX_BINARY, "create", "-v", "--quiet", "-o", "out.lzh", "w"}, &output,
                         dir.path().string()),
              0);
    EXPECT_EQ(output, "");
    std::string err = (dir / "err.txt").string();
    // With "-o -" the archive goes to standard output; the shell puts it in piped.lzh and the
    // messages in err.txt.
    ASSERT_EQ(RunProgram({"/bin/sh", "-c", std::string(KIVOSFX_BINARY) + " create -v -o - w > piped.lzh 2> " + err},
                         nullptr, dir.path().string()),
              0);
    // The archive written to standard output equals the one written to a file.
    EXPECT_EQ(kivo_test::ReadFileBytes(dir / "piped.lzh"), kivo_test::ReadFileBytes(dir / "out.lzh"));
    Bytes said = kivo_test::ReadFileBytes(err);
    // On standard error every line begins with "kivosfx: ".
    EXPECT_TRUE(Has(std::string(said.begin(), said.end()), "kivosfx: w/a/c.txt\n"));
    EXPECT_TRUE(Has(std::string(said.begin(), said.end()), "kivosfx: 4 entries, 3.9 KiB"));
}

// 449839104 bytes are 429 MiB and 250609664 are 239 MiB, and 250609664 / 449839104 = 0.5571 gives
// 55.7%. One entry is written "1 entry"; an original of 0 gives no ratio; 0.01 s shows as 0.0 s.
// Counts are grouped by thousands, and 2048 and 1024 bytes show as 2.0 KiB and 1.0 KiB at 50.0%.
TEST(CreateSummaryLine, GroupsThousandsAndGivesTheRatio) {
    const struct {
        uint64_t entries, original, bytes;
        double seconds;
        const char* text;
    } cases[] = {
        {3854, 449839104, 250609664, 4.14, "3,854 entries, 429 MiB \xE2\x86\x92 239 MiB (55.7%) in 4.1 s"},
        {1, 0, 60, 0.01, "1 entry, 0 B \xE2\x86\x92 60 B in 0.0 s"},
        {1234567, 2048, 1024, 10, "1,234,567 entries, 2.0 KiB \xE2\x86\x92 1.0 KiB (50.0%) in 10.0 s"},
    };
    for (const auto& c : cases) {
        // Only entries, original and bytes are set; the summary text is built from them and the
        // seconds given.
        CreateSummary summary;
        summary.entries = c.entries;
        summary.original = c.original;
        summary.bytes = c.bytes;
        EXPECT_EQ(CreateSummaryText(summary, c.seconds), c.text);
    }
}

}  // namespace create_test
