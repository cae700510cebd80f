// Finding the archive in the file a user names: plain, behind our settings
// block, behind another program's image, or nowhere.
#include <gtest/gtest.h>

#include <cstring>

#include "extract/archive_file.h"
#include "extract_fixture.h"
#include "foreign_files.h"
#include "identity_fixtures.h"

using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;

namespace {

const char* KindName(ArchiveKind kind) {
    switch (kind) {
    case ArchiveKind::kPlain: return "plain";
    case ArchiveKind::kOurs: return "ours";
    case ArchiveKind::kOtherExecutable: return "other executable";
    case ArchiveKind::kSettingsCutShort: return "settings cut short";
    case ArchiveKind::kNotAnArchive: return "not an archive";
    }
    return "?";
}

struct Located {
    ArchiveLocation where;
    uint64_t position;  // where the source was left
};

Located Locate(const Bytes& file) {
    static const uint8_t kNothing = 0;  // an empty vector may have no data pointer
    MemorySource source(file.empty() ? &kNothing : file.data(), file.size());
    Located located{LocateArchive(source, file.size()), 0};
    located.position = source.Position();
    return located;
}

Bytes SmallArchive() {
    return kivo_test::LhaArchive({Stored("readme.txt", "read me"), Stored("dir/a.bin", kivo_test::NoiseBytes(300, 2))});
}

// A program image the size our stub is padded to, with "MZ" in front.
Bytes DummyStub(size_t size) {
    Bytes stub(size, 0x90);
    stub[0] = 'M';
    stub[1] = 'Z';
    return stub;
}

// Our stub as it is now: a record section, and larger than the place where
// the block used to be.
Bytes RecordStub() {
    kivo_test::FixtureImage f;
    f.record = true;
    f.textSize = 40000;
    return kivo_test::MakeImage(f);
}

}  // namespace

TEST(LocateArchive, FindsEachKindOfFile) {
    const Bytes archive = SmallArchive();
    const Bytes block = kivo_test::SettingsBlockBuilder().Title(u"T").Options(3, 2, 1).Build();
    const Bytes pe = kivo_test::MakePeImage(kivo_test::NoiseBytes(3000, 7));
    const Bytes peWithTable = kivo_test::MakePeImage(kivo_test::Concat(
        {kivo_test::NoiseBytes(100, 8), kivo_test::MethodIdTable(), kivo_test::NoiseBytes(100, 9)}));
    struct Case {
        const char* name;
        Bytes file;
        ArchiveKind kind;
        uint64_t start;
    } cases[] = {
        {"plain archive", archive, ArchiveKind::kPlain, 0},
        {"empty archive", Bytes{0}, ArchiveKind::kPlain, 0},
        {"ours", kivo_test::MakeSfxImage(DummyStub(30000), block, archive), ArchiveKind::kOurs,
         kivo_test::kSettingsOffset + block.size()},
        {"ours, stub of the full size", kivo_test::MakeSfxImage(DummyStub(38400), block, archive), ArchiveKind::kOurs,
         kivo_test::kSettingsOffset + block.size()},
        {"ours without settings", kivo_test::MakeSfxImage(DummyStub(30000), Bytes{0}, archive), ArchiveKind::kOurs,
         kivo_test::kSettingsOffset + 1},
        {"ours, empty archive", kivo_test::MakeSfxImage(DummyStub(30000), block, Bytes{0}), ArchiveKind::kOurs,
         kivo_test::kSettingsOffset + block.size()},
        {"ours, where the stub's record says", kivo_test::MakeRecordSfxImage(RecordStub(), block, archive),
         ArchiveKind::kOurs, RecordStub().size() + block.size()},
        {"ours, the record pointing further on",
         kivo_test::MakeRecordSfxImage(RecordStub(), kivo_test::Concat({Bytes(100, 0xEE), block}), archive,
                                       static_cast<uint32_t>(RecordStub().size() + 100)),
         ArchiveKind::kOurs, RecordStub().size() + 100 + block.size()},
        // A record overrules the old place: a block there is not ours.
        {"a stub with a record that no setup was built from", kivo_test::Concat({RecordStub(), archive}),
         ArchiveKind::kOtherExecutable, RecordStub().size()},
        {"the record pointing past the end", kivo_test::MakeRecordSfxImage(RecordStub(), block, archive, 1u << 30),
         ArchiveKind::kOtherExecutable, RecordStub().size() + block.size()},
        {"the record's block cut short",
         kivo_test::Truncated(kivo_test::MakeRecordSfxImage(RecordStub(), block, archive), RecordStub().size() + 5),
         ArchiveKind::kSettingsCutShort, 0},
        {"another program's", kivo_test::Concat({pe, archive}), ArchiveKind::kOtherExecutable, pe.size()},
        {"another program's with junk behind its image",
         kivo_test::Concat({pe, kivo_test::NoiseBytes(777, 4), archive}), ArchiveKind::kOtherExecutable,
         pe.size() + 777},
        {"method ids inside the image", kivo_test::Concat({peWithTable, archive}), ArchiveKind::kOtherExecutable,
         peWithTable.size()},
        {"method ids behind the image", kivo_test::Concat({pe, kivo_test::MethodIdTable(), archive}),
         ArchiveKind::kOtherExecutable, pe.size() + kivo_test::MethodIdTable().size()},
        {"another program's, far past 38400",
         kivo_test::Concat({kivo_test::MakePeImage(kivo_test::NoiseBytes(100000, 5)), archive}),
         ArchiveKind::kOtherExecutable, kivo_test::kPeHeadersSize + 100352},
        {"settings cut short", kivo_test::Truncated(kivo_test::MakeSfxImage(DummyStub(30000), block, archive),
                                                    kivo_test::kSettingsOffset + 5),
         ArchiveKind::kSettingsCutShort, 0},
        {"a program with nothing behind it", pe, ArchiveKind::kNotAnArchive, 0},
        {"empty file", Bytes{}, ArchiveKind::kNotAnArchive, 0},
        {"zip", kivo_test::ZipFileBytes(), ArchiveKind::kNotAnArchive, 0},
        {"gzip", kivo_test::GzipFileBytes(), ArchiveKind::kNotAnArchive, 0},
        {"random bytes", kivo_test::Concat({Bytes{0xA7}, kivo_test::NoiseBytes(5000, 11)}), ArchiveKind::kNotAnArchive,
         0},
        {"text", kivo_test::ToBytes("-lh5- is a method of LHA archives\n"), ArchiveKind::kNotAnArchive, 0},
        {"a damaged first header", kivo_test::Concat({Bytes{0x20, 0x00}, kivo_test::Truncated(archive, 30)}),
         ArchiveKind::kNotAnArchive, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Located found = Locate(c.file);
        EXPECT_STREQ(KindName(found.where.kind), KindName(c.kind));
        if (c.kind == ArchiveKind::kNotAnArchive || c.kind == ArchiveKind::kSettingsCutShort) continue;
        EXPECT_EQ(found.where.start, c.start);
        EXPECT_EQ(found.position, c.start);
    }
}

TEST(LocateArchive, OursWithARecordSaysWhereItIs) {
    Bytes stub = RecordStub();
    Bytes block = kivo_test::SettingsBlockBuilder().Title(u"Demo").Build();
    Located found = Locate(kivo_test::MakeRecordSfxImage(stub, block, SmallArchive()));
    ASSERT_EQ(found.where.kind, ArchiveKind::kOurs);
    EXPECT_TRUE(found.where.hasRecord);
    EXPECT_EQ(found.where.record.settingsOffset, stub.size());
    EXPECT_EQ(Str(found.where.settings.title), u"Demo");
    // The record is where the section table says, and nowhere else.
    ASSERT_GT(found.where.recordAt, 0u);
    EXPECT_EQ(Bytes(stub.begin() + static_cast<long>(found.where.recordAt),
                    stub.begin() + static_cast<long>(found.where.recordAt) + 8),
              (Bytes{'K', 'i', 'v', 'o', 'S', 'F', 'X', 0x1A}));
}

TEST(SetupRecord, ReadsBackWhatWasWrittenAndRefusesAnotherMagic) {
    SetupRecord record = {};
    for (uint32_t i = 0; i < 8; ++i) record.magic[i] = kSetupRecordMagic[i];
    record.settingsOffset = 0x12345678;
    record.digest = 0xCAFEF00D;
    record.digestSize = 0x123456789AULL;
    record.language = kLanguageEnglish;
    record.flags = kSetupFlagUninstall;
    uint8_t bytes[kSetupRecordSize];
    WriteSetupRecord(record, bytes);
    // Little-endian wherever it is read.
    EXPECT_EQ(bytes[8], 0x78);
    EXPECT_EQ(bytes[20], 0x12);
    EXPECT_EQ(bytes[24], kLanguageEnglish);
    SetupRecord back = {};
    ASSERT_TRUE(ReadSetupRecord(bytes, back));
    EXPECT_EQ(back.settingsOffset, record.settingsOffset);
    EXPECT_EQ(back.digest, record.digest);
    EXPECT_EQ(back.digestSize, record.digestSize);
    EXPECT_EQ(back.language, record.language);
    EXPECT_EQ(back.flags, record.flags);
    bytes[7] ^= 1;
    EXPECT_FALSE(ReadSetupRecord(bytes, back));
}

TEST(LocateArchive, AZeroByteBeforeOtherBytesIsNoEmptyArchive) {
    // An empty archive is the end byte alone. A file that merely starts with
    // a zero byte (as random or binary data may) is taken for one, and
    // `kivosfx build` then makes an installer of nothing out of it.
    Bytes file = kivo_test::Concat({Bytes{0}, kivo_test::NoiseBytes(5000, 11)});
    EXPECT_EQ(Locate(file).where.kind, ArchiveKind::kNotAnArchive);
    // The end byte alone, or at the end of our own program, still is one.
    EXPECT_EQ(Locate(Bytes{0}).where.kind, ArchiveKind::kPlain);
}

TEST(LocateArchive, OursCarriesItsSettings) {
    Bytes block = kivo_test::SettingsBlockBuilder().Title(u"Demo").DefaultFolder(u"C:\\Demo").Options(3, 2, 1).Build();
    Located found = Locate(kivo_test::MakeSfxImage(DummyStub(20000), block, SmallArchive()));
    ASSERT_EQ(found.where.kind, ArchiveKind::kOurs);
    EXPECT_EQ(found.where.settings.present, 1);
    EXPECT_EQ(Str(found.where.settings.title), u"Demo");
    EXPECT_EQ(Str(found.where.settings.defaultFolder), u"C:\\Demo");
    EXPECT_EQ(found.where.settings.startMenuOption, 3);
    EXPECT_EQ(found.where.settings.desktopOption, 2);
    EXPECT_EQ(found.where.settings.sendToOption, 1);
}

TEST(LocateArchive, TheArchiveFoundIsExtractedWhole) {
    // What the scan finds must be where the entries really start: the loop
    // then reads every one of them.
    Bytes pe = kivo_test::MakePeImage(kivo_test::Concat({kivo_test::MethodIdTable(), kivo_test::NoiseBytes(2000, 1)}));
    Bytes file = kivo_test::Concat({pe, kivo_test::MethodIdTable(), SmallArchive()});
    MemorySource source(file.data(), file.size());
    ASSERT_EQ(LocateArchive(source, file.size()).kind, ArchiveKind::kOtherExecutable);
    HeaderReader reader;
    EntryHeader header;
    NameRules rules{0, nullptr};
    std::vector<std::u16string> names;
    while (reader.Read(source, &rules, header) == HeaderStatus::kEntry) {
        names.push_back(Str(header.path));
        source.Skip(header.compressedSize);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"readme.txt", u"dir/a.bin"}));
}

TEST(ExecutableImageEnd, IsTheEndOfTheLastSectionsData) {
    Bytes pe = kivo_test::MakePeImage(kivo_test::NoiseBytes(1000, 3));
    Bytes file = kivo_test::Concat({pe, Bytes(50, 0)});
    MemorySource source(file.data(), file.size());
    EXPECT_EQ(ExecutableImageEnd(source, file.size()), pe.size());
    EXPECT_EQ(pe.size(), kivo_test::kPeHeadersSize + 1024);

    Bytes notPe = DummyStub(5000);
    MemorySource other(notPe.data(), notPe.size());
    EXPECT_EQ(ExecutableImageEnd(other, notPe.size()), 0u);
    // e_lfanew pointing past the end of the file.
    Bytes broken = pe;
    broken[0x3C] = 0xFF;
    broken[0x3D] = 0xFF;
    MemorySource brokenSource(broken.data(), broken.size());
    EXPECT_EQ(ExecutableImageEnd(brokenSource, broken.size()), 0u);
}

namespace {

// Counts the bytes read through it; past `limit` every read fails, so that
// a scan without bounds still ends, and is seen to have gone too far.
class CountingSource final : public RandomAccessSource {
public:
    CountingSource(const Bytes& bytes, uint64_t limit) : inner_(bytes.data(), bytes.size()), limit_(limit) {}
    int32_t Read(uint8_t* into, uint32_t count) override {
        if (read_ >= limit_) return -1;
        int32_t got = inner_.Read(into, count);
        if (got > 0) read_ += static_cast<uint64_t>(got);
        return got;
    }
    uint64_t Position() override { return inner_.Position(); }
    uint64_t Size() override { return inner_.Size(); }
    bool SeekTo(uint64_t position) override { return inner_.SeekTo(position); }
    uint64_t read() const { return read_; }

private:
    MemorySource inner_;
    uint64_t limit_;
    uint64_t read_ = 0;
};

// "MZ" and no PE header, then `count` level-3 header candidates back to
// back, each claiming a header of 1 MiB whose CRC (over the whole of it)
// cannot match, then `tail`.
Bytes CandidatesBehindMz(size_t count, const Bytes& tail) {
    Bytes file(64, 0);
    file[0] = 'M';
    file[1] = 'Z';
    Bytes candidate(40, 0);
    candidate[0] = 4;  // level 3: the width of its size fields
    std::memcpy(&candidate[2], "-lh0-", 5);
    candidate[20] = 3;
    candidate[23] = 'U';
    candidate[24 + 2] = 0x10;  // the whole header: 1 MiB
    candidate[28] = 8;         // first extension: 8 bytes, a header CRC
    candidate[33] = 0xEF;
    candidate[34] = 0xBE;
    for (size_t i = 0; i < count; ++i) file.insert(file.end(), candidate.begin(), candidate.end());
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

}  // namespace

TEST(LocateArchive, LookingBehindAProgramReadsAtMostAFewTimesTheFile) {
    // The review's 2 MB file: 52,000 candidates, each read (and its CRC
    // computed) over up to a megabyte, took minutes.
    Bytes hostile = CandidatesBehindMz((2u << 20) / 40, {});
    CountingSource source(hostile, 64 * hostile.size());
    EXPECT_EQ(LocateArchive(source, hostile.size()).kind, ArchiveKind::kNotAnArchive);
    EXPECT_LE(source.read(), 6 * hostile.size() + (1u << 20));

    // Bounded, not blind: an archive behind a few such candidates is found.
    Bytes found = CandidatesBehindMz(16, SmallArchive());
    CountingSource small(found, 64 * found.size());
    ArchiveLocation where = LocateArchive(small, found.size());
    EXPECT_EQ(where.kind, ArchiveKind::kOtherExecutable);
    EXPECT_EQ(where.start, found.size() - SmallArchive().size());

    // And Ctrl-C ends the looking.
    CancelToken cancel;
    cancel.Cancel();
    MemorySource stopped(found.data(), found.size());
    EXPECT_EQ(LocateArchive(stopped, found.size(), &cancel).kind, ArchiveKind::kNotAnArchive);
}
