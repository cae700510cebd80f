// How build lays out a setup program: the stub, the settings block where the
// stub's setup record says (or at the old fixed place for a stub without
// one), and which stubs it takes.
#include <gtest/gtest.h>

#include "create/setup_file.h"
#include "create/stub_identity.h"
#include "extract/archive_file.h"
#include "identity_fixtures.h"
#include "archive_shorthands.h"
#include "lha_fixtures.h"
#include "pe_reader.h"

namespace {

using kivo_test::FixtureBytes;

FixtureBytes StubWith(bool record, size_t textSize) {
    kivo_test::FixtureImage f;
    f.record = record;
    f.textSize = textSize;
    f.resources = {{24, 1, 0x411, FixtureBytes(300, 'm')}};
    return kivo_test::MakeImage(f);
}

// Marker, title "T", the base flag, two empty paths, three options, two empty paths.
const FixtureBytes kBlock = {1, 1, 'T', 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

TEST(SetupLayout, TheBlockFollowsAStubWithARecordAndTheRecordSaysWhere) {
    FixtureBytes stub = StubWith(true, 40000);
    ASSERT_GT(stub.size(), kFixedSettingsOffset);
    ASSERT_EQ(CheckStub(stub, stub.size()), StubProblem::kNone);
    BuildOptions options;
    options.language = kLanguageEnglish;
    options.flags = kSetupFlagNoFinishMessage;
    SetupHead head = LayOutSetup(stub, kBlock, options);
    ASSERT_NE(head.recordAt, 0u);
    EXPECT_EQ(head.settingsAt, (stub.size() + 7) / 8 * 8);
    ASSERT_EQ(head.bytes.size(), head.settingsAt + kBlock.size());
    EXPECT_EQ(FixtureBytes(head.bytes.begin() + static_cast<long>(head.settingsAt), head.bytes.end()), kBlock);

    SetupRecord record = {};
    ASSERT_TRUE(ReadSetupRecord(head.bytes.data() + head.recordAt, record));
    EXPECT_EQ(record.settingsOffset, head.settingsAt);
    EXPECT_EQ(record.language, kLanguageEnglish);
    EXPECT_EQ(record.flags, kSetupFlagNoFinishMessage);
    // Nothing else of the stub changed but its checksum field.
    kivo_test::PeView view(stub);
    FixtureBytes rest = head.bytes;
    rest.resize(stub.size());
    for (size_t i = 0; i < kSetupRecordSize; ++i) rest[head.recordAt + i] = stub[head.recordAt + i];
    for (size_t i = 0; i < 4; ++i) rest[view.ChecksumAt() + i] = stub[view.ChecksumAt() + i];
    EXPECT_EQ(rest, stub);
}

TEST(SetupLayout, AStubWithoutARecordKeepsTheFixedPlace) {
    FixtureBytes stub = StubWith(false, 0x100);
    SetupHead head = LayOutSetup(stub, kBlock, BuildOptions());
    EXPECT_EQ(head.recordAt, 0u);
    EXPECT_EQ(head.settingsAt, kFixedSettingsOffset);
    EXPECT_EQ(head.bytes.size(), kFixedSettingsOffset + kBlock.size());
}

TEST(SetupLayout, WhichStubsAreTooLarge) {
    const struct {
        const char* what;
        FixtureBytes stub;
        uint64_t size;  // the file's, when it is more than the bytes read
        StubProblem problem;
    } cases[] = {
        {"a record, past the old place", StubWith(true, 40000), 0, StubProblem::kNone},
        {"no record, up to the old place", StubWith(false, 36000), 0, StubProblem::kNone},
        {"no record, past the old place", StubWith(false, 40000), 0, StubProblem::kTooLarge},
        {"a record, but the file far larger than a stub", StubWith(true, 0x100), kMaxStubBytes + 1,
         StubProblem::kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckStub(c.stub, c.size != 0 ? c.size : c.stub.size()), c.problem) << c.stub.size();
    }
}

TEST(SetupLayout, TheRecordIsFoundWhereTheIdentityMovedIt) {
    // The fixture's record section lies behind the resources, so a larger
    // resource section moves it along in the file.
    FixtureBytes stub = StubWith(true, 0x100);
    size_t before = 0;
    ASSERT_TRUE(StubRecordAt(stub, before));
    StubIdentity identity;
    identity.version.productName = std::u16string(1500, u'K');
    identity.version.originalFilename = u"setup.exe";
    IdentityResult result = ApplyStubIdentity(stub, identity, kMaxStubBytes);
    ASSERT_EQ(result.problem, IdentityProblem::kNone) << result.needed << " of " << result.room;
    size_t after = 0;
    ASSERT_TRUE(StubRecordAt(result.stub, after));
    EXPECT_GT(after, before);

    FixtureBytes archive = kivo_test::LhaArchive({kivo_test::Stored("a.txt", "a")});
    SetupHead head = LayOutSetup(result.stub, kBlock, BuildOptions());
    FixtureBytes setup = head.bytes;
    setup.insert(setup.end(), archive.begin(), archive.end());
    MemorySource source(setup.data(), setup.size());
    ArchiveLocation where = LocateArchive(source, setup.size());
    EXPECT_EQ(where.kind, ArchiveKind::kOurs);
    EXPECT_EQ(where.recordAt, after);
    EXPECT_EQ(where.start, head.bytes.size());
}
