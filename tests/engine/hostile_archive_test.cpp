// Hostile archives, extracted by the tool as a user would: whatever an entry
// is named and whatever already lies in the destination, nothing may be
// written outside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "lha_fixtures.h"

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;

namespace {

const std::string kTool = KIVOSFX_BINARY;

int Extract(const fs::path& archive, const fs::path& destination, std::string* output) {
    return kivo_test::RunCommand({kTool, "extract", archive.string(), "-C", destination.string()},
                                 output);
}

Bytes StoredUtf16(const std::u16string& name, const std::string& text) {
    return LhaHeaderBuilder().Level(2).Utf16NameExtension(name).StoredData(kivo_test::ToBytes(text)).Entry();
}

Bytes StoredLevel0(const std::string& name, const std::string& text) {
    return LhaHeaderBuilder().Level(0).BaseName(name).StoredData(kivo_test::ToBytes(text)).Entry();
}

class HostileArchive : public ::testing::Test {
protected:
    kivo_test::TempDir work;
    fs::path destination = work / "dest";
    fs::path outside = work / "outside";
    fs::path archive = work / "hostile.lzh";

    void SetUp() override {
        fs::create_directories(destination);
        fs::create_directories(outside);
    }
    // Everything under the work folder that is neither the destination nor
    // the archive: must stay as the test made it.
    std::vector<std::string> Outside() {
        std::vector<std::string> found;
        for (const std::string& entry : kivo_test::ListTree(work.path())) {
            if (entry.rfind("dest/", 0) != 0 && entry != "hostile.lzh") found.push_back(entry);
        }
        return found;
    }
};

}  // namespace

TEST_F(HostileArchive, NamesThatCleanToAbsolutePathsStayInside) {
    // Levels of dots followed by doubled separators: dropping the level once
    // left the separators behind, and the rest became an absolute path.
    std::string target = outside.string().substr(1) + "/escaped";
    std::vector<std::string> prefixes = {"....//....//", "...//", ". //", ".. \\\\", "...\\\\\\\\"};
    std::vector<Bytes> entries;
    int n = 0;
    for (const std::string& prefix : prefixes) {
        std::string name = prefix + target + std::to_string(n++);
        entries.push_back(StoredLevel0(name, name));
        std::u16string wide(name.begin(), name.end());
        name = prefix + target + std::to_string(n++);
        wide.assign(name.begin(), name.end());
        entries.push_back(StoredUtf16(wide, name));
    }
    Bytes bytes;
    for (const Bytes& e : entries) bytes.insert(bytes.end(), e.begin(), e.end());
    bytes.push_back(0);
    kivo_test::WriteFileBytes(archive, bytes);

    std::string output;
    EXPECT_EQ(Extract(archive, destination, &output), 0) << output;
    EXPECT_EQ(Outside(), std::vector<std::string>({"outside/"}));
    // The entries land inside, under their cleaned names.
    EXPECT_EQ(kivo_test::ReadTreeFiles(destination).size(), entries.size());
}

TEST_F(HostileArchive, NoEntryIsWrittenThroughALinkBelowTheDestination) {
    fs::create_directory_symlink(outside, destination / "sub");
    const char* names[] = {"sub/x.txt", "sub/deeper/y.txt", "sub\\z.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        kivo_test::WriteFileBytes(archive, kivo_test::LhaArchive({StoredLevel0(name, "payload")}));
        std::string output;
        EXPECT_EQ(Extract(archive, destination, &output), 1) << output;
        EXPECT_NE(output.find(name), std::string::npos) << output;
        EXPECT_EQ(Outside(), std::vector<std::string>({"outside/"}));
    }
    // A folder entry through the link makes nothing there either.
    kivo_test::WriteFileBytes(archive, kivo_test::LhaArchive({LhaHeaderBuilder().Level(2).Path("sub/new/").Directory().Entry()}));
    std::string output;
    EXPECT_EQ(Extract(archive, destination, &output), 1) << output;
    EXPECT_EQ(Outside(), std::vector<std::string>({"outside/"}));
}

TEST_F(HostileArchive, ALinkInTheEntrysOwnPlaceIsReplacedNotFollowed) {
    kivo_test::WriteFileBytes(outside / "target.txt", kivo_test::ToBytes("keep me"));
    fs::create_symlink(outside / "target.txt", destination / "f.txt");
    fs::create_directory_symlink(outside, destination / "d");
    kivo_test::WriteFileBytes(
        archive, kivo_test::LhaArchive({StoredLevel0("f.txt", "new"),
                                        LhaHeaderBuilder().Level(2).Path("d/").Directory().Entry(),
                                        StoredLevel0("d/inside.txt", "inside")}));
    std::string output;
    EXPECT_EQ(Extract(archive, destination, &output), 0) << output;
    EXPECT_FALSE(fs::is_symlink(destination / "f.txt"));
    EXPECT_EQ(kivo_test::ReadFileBytes(destination / "f.txt"), kivo_test::ToBytes("new"));
    EXPECT_FALSE(fs::is_symlink(destination / "d"));
    EXPECT_EQ(kivo_test::ReadFileBytes(destination / "d/inside.txt"), kivo_test::ToBytes("inside"));
    EXPECT_EQ(kivo_test::ReadFileBytes(outside / "target.txt"), kivo_test::ToBytes("keep me"));
    EXPECT_EQ(Outside(), std::vector<std::string>({"outside/", "outside/target.txt"}));
}

TEST_F(HostileArchive, FoldersDeeperThanTheSystemAllowsFailCleanly) {
    // 32,700 levels in a 65 KB header: more than any path the system takes.
    std::string deep;
    for (int i = 0; i < 32700; ++i) deep += "a\xFF";
    Bytes entry = LhaHeaderBuilder().Level(2).DirExtension(deep).NameExtension("f.txt")
                      .StoredData(kivo_test::ToBytes("deep")).Entry();
    ASSERT_LT(entry.size(), 65536u);
    kivo_test::WriteFileBytes(archive, kivo_test::LhaArchive({entry}));
    std::string output;
    EXPECT_EQ(Extract(archive, destination, &output), 1) << output.substr(0, 300);
    // The system's own reason, once, for this entry.
    EXPECT_NE(output.find("too long"), std::string::npos) << output.substr(0, 300);
    EXPECT_EQ(Outside(), std::vector<std::string>({"outside/"}));
}
