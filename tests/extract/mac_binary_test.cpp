// MacLHA entries: a MacBinary header that fits the entry leaves only the data
// fork; anything else is extracted as it is.
#include <gtest/gtest.h>

#include <cctype>

#include "base/memory_sink.h"
#include "extract/mac_binary.h"
#include "extract_fixture.h"
#include "foreign_files.h"

using kivo_test::Bytes;
using kivo_test::LhaHeaderBuilder;
using kivo_test::MacBinaryFields;

namespace {

// Tests how a MacBinary header at the start of a MacLHA entry is recognised and removed. The
// header must fit its entry: the same name in the same case, a time within a day of the entry's,
// fork lengths the entry can hold, and zero bytes where the format expects them. MacBinarySink
// holds bytes until it can judge a header, and writes only the data fork when one fits. The
// fixture test runs a whole archive so that headers which fit and headers which do not both come
// out as expected.
const Bytes kData = kivo_test::TextLikeBytes(300, 21);
const Bytes kResource = kivo_test::NoiseBytes(50, 22);

// Builds the header that fits an entry whose contents are MacBinaryFile(Fitting(), kData,
// kResource) and whose file name is `name`, because it records the lengths of kData and kResource.
MacBinaryFields Fitting(const std::string& name = "Read Me") {
    MacBinaryFields f;
    f.name = name;
    f.dataLength = static_cast<uint32_t>(kData.size());
    f.resourceLength = static_cast<uint32_t>(kResource.size());
    f.modified = 1000000000;  // the builder's level-2 time
    return f;
}

// One header case: a label for the trace, the header fields, and whether IsMacBinaryHeader should
// accept them.
struct Variant {
    const char* name;
    MacBinaryFields fields;
    bool fits;
};

// Headers for an entry named `name`: the one that fits, and one that does
// not for each reason there is.
std::vector<Variant> Variants(const std::string& name = "Read Me") {
    // Shadows the file-level Fitting so that each case below starts from a header carrying `name`,
    // not the default.
    auto Fitting = [&name]() { return ::Fitting(name); };
    std::vector<Variant> v;
    v.push_back({"fitting", Fitting(), true});
    MacBinaryFields f = Fitting();
    f.modified += 86399;
    v.push_back({"time within a day", f, true});
    f = Fitting();
    f.modified -= 86400;
    v.push_back({"time a day early", f, true});
    f = Fitting();
    f.modified += 86401;
    v.push_back({"time more than a day late", f, false});
    f = Fitting();
    f.modified -= 86401;
    v.push_back({"time more than a day early", f, false});
    f = Fitting();
    f.name = name + " Too";
    v.push_back({"another name", f, false});
    f = Fitting();
    f.name = name;
    // The name is only lowercased, so this case fails only if the name comparison is
    // case-sensitive.
    for (char& c : f.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    v.push_back({"the name in other case", f, false});
    f = Fitting();
    f.name = "";
    v.push_back({"no name", f, false});
    f = Fitting();
    f.dataLength += 200;
    v.push_back({"a data fork longer than the entry", f, false});
    f = Fitting();
    f.resourceLength += 200;
    v.push_back({"a resource fork longer than the entry holds", f, false});
    f = Fitting();
    f.firstByte = 1;
    v.push_back({"first byte not zero", f, false});
    f = Fitting();
    f.byte74 = 1;
    v.push_back({"byte 74 not zero", f, false});
    f = Fitting();
    f.byte82 = 1;
    v.push_back({"byte 82 not zero", f, false});
    f = Fitting();
    f.reservedByte = 0x81;
    v.push_back({"a reserved byte not zero", f, false});
    return v;
}

// The raw time equals Fitting's modified time, so a fitting header passes the time check against
// this entry.
EntryHeader MacHeader(const char16_t* path, uint64_t originalSize, uint8_t osId = kOsMac) {
    EntryHeader header;
    header.path.Assign(path);
    header.originalSize = originalSize;
    header.osId = osId;
    header.rawTime = 1000000000;
    header.dosTime = false;
    return header;
}

}  // namespace

TEST(MacBinary, HeaderFitsOnlyItsOwnEntry) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.name);
        Bytes file = kivo_test::MacBinaryFile(v.fields, kData, kResource);
        EntryHeader header = MacHeader(u"docs/Read Me", file.size());
        // The header names "Read Me" while the entry path is "docs/Read Me", yet the fitting case
        // is expected to pass, so the directory part of the path does not stop a fit.
        EXPECT_EQ(IsMacBinaryHeader(file.data(), header, 0), v.fits);
    }
    // The size that the forks add up to is the entry's, padding and all.
    Bytes file = kivo_test::MacBinaryFile(Fitting(), kData, kResource);
    // The entry claims 128 bytes more than the file holds, so its size no longer equals the header
    // plus both forks and the header is rejected.
    EXPECT_FALSE(IsMacBinaryHeader(file.data(), MacHeader(u"Read Me", file.size() + 128), 0));
}

TEST(MacBinary, SinkPassesTheDataForkInAnyPieces) {
    Bytes file = kivo_test::MacBinaryFile(Fitting(), kData, kResource);
    // The piece sizes cover single bytes, an odd size, exactly the 128-byte header, one byte past
    // it, and the whole file in one write.
    for (size_t piece : {size_t(1), size_t(7), size_t(128), size_t(129), file.size()}) {
        SCOPED_TRACE(piece);
        EntryHeader header = MacHeader(u"Read Me", file.size());
        MemorySink out;
        MacBinarySink sink(out, header, 0);
        ASSERT_TRUE(sink.Applies());
        // The last piece is cut short with std::min, so no write reaches past the end of the file.
        for (size_t at = 0; at < file.size(); at += piece) {
            ASSERT_TRUE(sink.Put(file.data() + at, static_cast<uint32_t>(std::min(piece, file.size() - at))));
        }
        ASSERT_TRUE(sink.Finish());
        EXPECT_EQ(out.bytes, kData);
    }
}

TEST(MacBinary, SinkAppliesOnlyToMacEntriesOfAHeadersSize) {
    MemorySink out;
    // This entry is large enough, but its OS id is 'M' rather than kOsMac, so the sink does not
    // apply.
    EntryHeader fromDos = MacHeader(u"a", 1000, 'M');
    // At 127 bytes the entry is too short to hold a header; at 128 bytes it can hold exactly one.
    EntryHeader tooShort = MacHeader(u"a", 127);
    EntryHeader justEnough = MacHeader(u"a", 128);
    EXPECT_FALSE(MacBinarySink(out, fromDos, 0).Applies());
    EXPECT_FALSE(MacBinarySink(out, tooShort, 0).Applies());
    EXPECT_TRUE(MacBinarySink(out, justEnough, 0).Applies());
}

TEST(MacBinary, ShortEntryIsWrittenWholeAtTheEnd) {
    // A Mac entry that ends before 128 bytes: what was held goes out as it is.
    Bytes text = kivo_test::ToBytes("short");
    EntryHeader header = MacHeader(u"short", 200);
    MemorySink out;
    MacBinarySink sink(out, header, 0);
    ASSERT_TRUE(sink.Put(text.data(), static_cast<uint32_t>(text.size())));
    // Only five bytes have arrived, fewer than a header, so the sink still holds them and nothing
    // is written yet.
    EXPECT_TRUE(out.bytes.empty());
    ASSERT_TRUE(sink.Finish());
    EXPECT_EQ(out.bytes, text);
}

class MacEntries : public ExtractionTest {};

TEST_F(MacEntries, OnlyAFittingHeaderLeavesTheDataFork) {
    std::vector<Bytes> entries;
    std::vector<Variant> variants;
    // Variants is rebuilt with the index in the name and only case i is kept, so each entry has
    // its own path and its own header name "Read Me i".
    for (size_t i = 0; i < Variants().size(); ++i) variants.push_back(Variants("Read Me " + std::to_string(i))[i]);
    for (size_t i = 0; i < variants.size(); ++i) {
        Bytes file = kivo_test::MacBinaryFile(variants[i].fields, kData, kResource);
        entries.push_back(LhaHeaderBuilder().Level(2).OsId('m').Path("mac/Read Me " + std::to_string(i))
                              .StoredData(file).Entry());
    }
    // The same bytes from a system other than the Mac stay as they are.
    Bytes fitting = kivo_test::MacBinaryFile(Fitting(), kData, kResource);
    entries.push_back(LhaHeaderBuilder().Level(2).OsId('M').Path("Read Me").StoredData(fitting).Entry());
    // A data fork larger than any single write.
    MacBinaryFields big = Fitting();
    Bytes bigData = kivo_test::NoiseBytes(300000, 23);
    big.name = "big";
    big.dataLength = static_cast<uint32_t>(bigData.size());
    entries.push_back(LhaHeaderBuilder().Level(2).OsId('m').Path("big")
                          .StoredData(kivo_test::MacBinaryFile(big, bigData, kResource)).Entry());
    // Level 1 keeps MS-DOS local time, read in the zone given.
    MacBinaryFields local = Fitting("local");
    entries.push_back(LhaHeaderBuilder().Level(1).OsId('m').Path("local")
                          .RawTime(kivo_test::MakeDosTime(2001, 9, 9, 10, 46, 40))
                          .StoredData(kivo_test::MacBinaryFile(local, kData, kResource)).Entry());
    // The level-1 time 10:46:40 local, shifted by −9 hours, gives 01:46:40 UTC on 2001-09-09. That
    // is Unix time 1000000000, the header's modified time, so "local" fits. The option is set
    // before Run, which reads it.
    options.timezoneSeconds = -9 * 3600;

    Run(ArchiveOf(entries));
    // Every entry succeeds, including those whose header does not fit; they are simply written
    // whole.
    EXPECT_EQ(observer.Outcomes(), std::vector<EntryOutcome>(entries.size(), EntryOutcome::kOk));
    for (size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(variants[i].name);
        Bytes whole = kivo_test::MacBinaryFile(variants[i].fields, kData, kResource);
        // Where the header fits, only the data fork remains; otherwise the full MacBinary bytes
        // come out unchanged.
        EXPECT_EQ(Read("mac/Read Me " + std::to_string(i)), variants[i].fits ? kData : whole);
    }
    EXPECT_EQ(Read("Read Me"), fitting);
    EXPECT_EQ(Read("big"), bigData);
    EXPECT_EQ(Read("local"), kData);
}
