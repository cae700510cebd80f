// Every archive we write, read back by our own extractor and by the other
// LHA programs that are installed: the same bytes in every file, and the
// names as each reader is known to make them from our headers.
#include <functional>
#include <set>

#include "create_support.h"

namespace create_test {
namespace {

// The tree every reader gets: Japanese names (some with the byte 0x5C inside
// their Shift_JIS form), accents and an emoji outside code page 932,
// spaces, nested and empty folders, an empty file, data that does not
// shrink, and two entries above the in-memory limit (one compressed, one
// stored) that go through the two-pass path.
std::vector<TreeItem> ReaderTree() {
    return {
        {"tree/", {}, 1400000000},
        {"tree/readme.txt", kivo_test::TextLikeBytes(20000, 3), 1400000010},
        {"tree/empty.txt", {}, 1400000020},
        {"tree/empty folder/", {}, 1400000030},
        {"tree/random.bin", kivo_test::NoiseBytes(5000, 4), 1400000040},
        {"tree/日本語フォルダ/", {}, 1400000050},
        {"tree/日本語フォルダ/ソフト表示.txt", kivo_test::TextLikeBytes(3000, 5), 1400000060},
        {"tree/日本語フォルダ/ネスト/", {}, 1400000070},
        {"tree/日本語フォルダ/ネスト/深い.txt", kivo_test::ToBytes("deep\n"), 1400000080},
        {"tree/Café crème/", {}, 1400000090},
        {"tree/Café crème/naïve résumé.txt", kivo_test::ToBytes("accents\n"), 1400000100},
        {"tree/with space/", {}, 1400000110},
        {"tree/with space/smile 😀.txt", kivo_test::ToBytes("emoji\n"), 1400000120},
        {"tree/large/", {}, 1400000130},
        {"tree/large/big text.txt", kivo_test::TextLikeBytes(3u << 20, 6), 1400000140},
        {"tree/large/big noise.bin", kivo_test::NoiseBytes((3u << 20) / 2, 7), 1400000150},
    };
}

// The narrow form of a stored path: Shift_JIS when every character has one.
std::string NarrowBytes(const std::string& path) {
    std::string sjis = ToShiftJis(path);
    return sjis.empty() ? path : sjis;
}

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct Reader {
    const char* tool;
    std::vector<std::string> args;  // the archive's path is appended
    // The path a stored name (UTF-8, '/' between levels) gets on disk.
    std::function<std::string(const std::string&)> diskName;
};

const std::vector<Reader>& Readers() {
    static const std::vector<Reader> readers = {
        // Ours and bsdtar take the UTF-16 names (bsdtar also the code page).
        {"kivosfx", {KIVOSFX_BINARY, "extract", "-C", "."}, [](const std::string& p) { return p; }},
        {"bsdtar", {"bsdtar", "-xf"}, [](const std::string& p) { return p; }},
        // lhasa writes the narrow bytes as they are.
        {"lhasa", {"lhasa", "xq"}, NarrowBytes},
        // 7zz too, and on POSIX takes the byte 0x5C for a separator even
        // inside a Shift_JIS character.
        {"7zz", {"7zz", "x", "-y", "-bd"},
         [](const std::string& p) {
             std::string bytes = NarrowBytes(p);
             for (char& c : bytes) {
                 if (c == '\\') c = '/';
             }
             return bytes;
         }},
        // jlha x reads names as ISO-8859-1.
        {"jlha", {"jlha", "x"}, [](const std::string& p) { return Latin1ToUtf8(NarrowBytes(p)); }},
        // jlha xy as Shift_JIS: right for every name that has a Shift_JIS
        // form; what it makes of the UTF-8 ones is left open ("").
        {"jlha", {"jlha", "xy"}, [](const std::string& p) { return ToShiftJis(p).empty() ? "" : p; }},
    };
    return readers;
}

// What one reader made of an archive.
struct ReaderRun {
    const Reader* reader;
    fs::path out;     // the folder it extracted into, its own
    int status;       // its exit status
    std::string log;  // what it said
};

// Each reader that is installed (ours always) extracts `archive` into a
// folder of its own below `dir`, after the shell command `setup` when one is
// given. Nothing is judged here: the tests read the status and the files.
std::vector<ReaderRun> EachReaderExtracts(const fs::path& dir, const fs::path& archive, const std::string& setup = "") {
    std::vector<ReaderRun> runs;
    for (const Reader& reader : Readers()) {
        if (reader.args[0].find('/') == std::string::npos && !kivo_test::PeerAvailable(reader.tool)) continue;
        ReaderRun run{&reader, dir / ("out-" + std::to_string(runs.size() + 1)), -1, {}};
        fs::create_directories(run.out);
        std::vector<std::string> argv;
        if (!setup.empty()) argv = {"sh", "-c", setup + "; exec \"$@\"", "sh"};
        argv.insert(argv.end(), reader.args.begin(), reader.args.end());
        argv.push_back(archive.string());
        run.status = RunProgram(argv, &run.log, run.out.string());
        runs.push_back(std::move(run));
    }
    return runs;
}

std::string Shown(const ReaderRun& run) { return run.reader->args[0] + " " + run.reader->args[1]; }

class CreateReaders : public ::testing::TestWithParam<int> {};

TEST_P(CreateReaders, EveryInstalledReaderGetsEveryByteBack) {
    kivo_test::TempDir dir;
    const std::vector<TreeItem> tree = ReaderTree();
    MakeTree(dir.path(), tree);
    CreateOptions options;
    options.directory = FromUtf8(dir.path().string());
    options.paths = {u"tree"};
    options.effort = GetParam();
    options.threads = 2;
    Created created = CreateInMemory(options);
    ASSERT_FALSE(created.summary.failed) << created.messages;
    EXPECT_EQ(created.summary.entries, tree.size());
    kivo_test::WriteFileBytes(dir / "tree.lzh", created.archive);

    std::vector<ReaderRun> runs = EachReaderExtracts(dir.path(), dir / "tree.lzh");
    for (const ReaderRun& run : runs) {
        SCOPED_TRACE(Shown(run));
        const Reader& reader = *run.reader;
        const fs::path& out = run.out;
        ASSERT_EQ(run.status, 0) << run.log;

        std::map<std::string, Bytes> expected;
        std::set<std::string> folders;
        size_t nameless = 0;
        for (const TreeItem& item : tree) {
            if (item.path.back() == '/') {
                folders.insert(reader.diskName(item.path.substr(0, item.path.size() - 1)));
            } else if (reader.diskName(item.path).empty()) {
                ++nameless;
            } else {
                expected[reader.diskName(item.path)] = item.data;
            }
        }
        std::map<std::string, Bytes> got = kivo_test::ReadTreeFiles(out);
        EXPECT_EQ(got.size(), expected.size() + nameless);
        for (const auto& [path, data] : expected) {
            auto it = got.find(path);
            if (it == got.end()) {
                ADD_FAILURE() << "missing " << path;
                continue;
            }
            EXPECT_TRUE(it->second == data) << "other bytes in " << path;
        }
        for (const std::string& folder : folders) {
            if (!folder.empty()) {
                EXPECT_TRUE(fs::is_directory(out / folder)) << folder;
            }
        }
        if (std::string(reader.tool) == "kivosfx") {
            for (const TreeItem& item : tree) {
                if (item.path.back() == '/') continue;  // folder times are the extractor's business
                struct stat info;
                ASSERT_EQ(stat((out / item.path).c_str(), &info), 0) << item.path;
                EXPECT_EQ(info.st_mtime, item.time) << item.path;
            }
        }
    }
    EXPECT_GE(runs.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Efforts, CreateReaders, ::testing::Values(1, 6, 9),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "effort" + std::to_string(info.param);
                         });

// Every method, each read back by our extractor and the others.
class CreateMethods : public ::testing::TestWithParam<const char*> {};

TEST_P(CreateMethods, ReadersAgreeOnEveryMethod) {
    kivo_test::TempDir dir;
    std::vector<TreeItem> tree = {
        {"m/", {}},
        {"m/text.txt", kivo_test::TextLikeBytes(70000, 9)},
        {"m/noise.bin", kivo_test::NoiseBytes(9000, 10)},
        {"m/one.txt", kivo_test::ToBytes("x")},
    };
    MakeTree(dir.path(), tree);
    CreateOptions options;
    options.directory = FromUtf8(dir.path().string());
    options.paths = {u"m"};
    options.method = GetParam();
    Created created = CreateInMemory(options);
    ASSERT_FALSE(created.summary.failed) << created.messages;
    std::vector<ParsedEntry> entries = ParseArchive(created.archive);
    ASSERT_EQ(entries.size(), 4u);
    // Sorted: the folder, then its files by name.
    EXPECT_EQ(entries[0].method, "-lhd-");
    EXPECT_EQ(entries[1].Utf8Path(), "m/noise.bin");
    EXPECT_EQ(entries[1].method, "-lh0-");
    EXPECT_EQ(entries[2].Utf8Path(), "m/one.txt");
    EXPECT_EQ(entries[2].method, "-lh0-");
    EXPECT_EQ(entries[3].Utf8Path(), "m/text.txt");
    EXPECT_EQ(entries[3].method, GetParam());
    kivo_test::WriteFileBytes(dir / "m.lzh", created.archive);
    for (const ReaderRun& run : EachReaderExtracts(dir.path(), dir / "m.lzh")) {
        SCOPED_TRACE(Shown(run));
        ASSERT_EQ(run.status, 0) << run.log;
        for (const TreeItem& item : tree) {
            if (item.path.back() == '/') continue;
            EXPECT_TRUE(kivo_test::ReadFileBytes(run.out / item.path) == item.data) << item.path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, CreateMethods, ::testing::Values("-lh0-", "-lh5-", "-lh6-", "-lh7-"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(1, 3);
                         });


// Modes stored (and, with owner, ids and names beside them) are read by
// every reader, and those that restore modes give the executable bit back.
TEST(CreateReadersModes, ModesAndOwnersAreReadAndTheExecutableBitComesBack) {
    kivo_test::TempDir dir;
    std::vector<TreeItem> tree = {{"p/", {}}, {"p/run.sh", kivo_test::ToBytes("#!/bin/sh\n")},
                                  {"p/data.txt", kivo_test::ToBytes("data")}};
    MakeTree(dir.path(), tree);
    ASSERT_EQ(chmod((dir / "p/run.sh").c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "p/data.txt").c_str(), 0640), 0);
    CreateOptions options;
    options.directory = FromUtf8(dir.path().string());
    options.paths = {u"p"};
    options.owner = true;
    Created created = CreateInMemory(options);
    ASSERT_FALSE(created.summary.failed) << created.messages;
    kivo_test::WriteFileBytes(dir / "p.lzh", created.archive);
    // Under a umask that takes nothing from 0755 or 0640.
    std::vector<ReaderRun> runs = EachReaderExtracts(dir.path(), dir / "p.lzh", "umask 022");
    for (const ReaderRun& run : runs) {
        SCOPED_TRACE(Shown(run));
        const fs::path& out = run.out;
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(kivo_test::ReadFileBytes(out / "p/run.sh"), kivo_test::ToBytes("#!/bin/sh\n"));
        EXPECT_EQ(kivo_test::ReadFileBytes(out / "p/data.txt"), kivo_test::ToBytes("data"));
        std::string tool = run.reader->tool;
        if (tool == "kivosfx" || tool == "bsdtar" || tool == "lhasa") {
            struct stat info;
            ASSERT_EQ(stat((out / "p/run.sh").c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0111, 0111u) << std::oct << info.st_mode;
            ASSERT_EQ(stat((out / "p/data.txt").c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0640u) << std::oct << info.st_mode;
        }
    }
    EXPECT_GE(runs.size(), 1u);
}

}  // namespace
}  // namespace create_test
