// The stub's identity: a version resource and an icon written into a
// program's resource section, with the image around it kept whole. Results
// are read back with the tests' own reader (tests/support/pe_reader.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "create/icon_file.h"
#include "create/pe_image.h"
#include "create/setup_file.h"
#include "create/stub_identity.h"
#include "create/version_resource.h"
#include "identity_fixtures.h"
#include "pe_reader.h"

namespace {

using kivo_test::FixtureBytes;
using kivo_test::FixtureImage;
using kivo_test::FixtureResource;

// The language of every fixture resource; the written version resource must take it on.
const uint16_t kJapanese = 0x411;
// The resource type of the fixture's manifest, which the rewrite must keep byte for byte.
const uint16_t kManifest = 24;

// An icon image holding a 4-pixel PNG, an icon group named 102 for it, and a 300-byte manifest,
// all in kJapanese; relocAfter puts a .reloc section behind the resources.
FixtureImage StubLike(bool relocAfter = true) {
    FixtureImage f;
    f.relocAfter = relocAfter;
    FixtureBytes group = {0, 0, 1, 0, 1, 0, 4, 4, 0, 0, 1, 0, 32, 0};
    FixtureBytes png = kivo_test::PngImage(4);
    uint32_t size = static_cast<uint32_t>(png.size());
    // The group's one entry ends with the PNG's size as its two low bytes, two zero bytes and the
    // id 1 of the image resource, the places the Rewrite test reads at +8 and +12.
    group.insert(group.end(), {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0, 0, 1, 0});
    f.resources = {{3, 1, kJapanese, png},
                   {14, 102, kJapanese, group},
                   {kManifest, 1, kJapanese, FixtureBytes(300, 'm')}};
    return f;
}

// Every text set, with version 1.2.3.65535 to reach the largest part; the description ends in a
// character above 0xFFFF, which UTF-16 stores as two units.
StubIdentity Texts() {
    StubIdentity identity;
    identity.version.hasVersion = true;
    uint16_t version[4] = {1, 2, 3, 65535};
    std::copy(version, version + 4, identity.version.version);
    identity.version.productName = u"Kivo デモ";
    identity.version.company = u"Kivo Project";
    identity.version.description = u"Kivo demo setup \U0001F4E6";
    identity.version.copyright = u"(c) 2026 Kivo";
    identity.version.originalFilename = u"setup.exe";
    return identity;
}

// Builds an icon file from the images and reads it back, so each IconImage carries what
// ReadIconFile derives from its data.
std::vector<IconImage> Icon(const std::vector<FixtureBytes>& images) {
    std::vector<IconImage> icon;
    IconFileResult read = ReadIconFile(kivo_test::IcoFile(images), icon);
    EXPECT_EQ(read.problem, IconProblem::kNone);
    return icon;
}

// 1 MiB, so the size limit never decides a test that passes it.
const uint64_t kRoomy = 1u << 20;

}  // namespace

// Bytes 200 to 203 stand for the checksum field and are zeroed, as the reference sum expects; the
// splits at odd offsets check that pieces of any size add up to the same sum.
TEST(PeChecksum, PiecesOfAnySizeAddUpToTheWholeFilesSum) {
    FixtureBytes bytes(1001);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 3));
    for (size_t i = 0; i < 4; ++i) bytes[200 + i] = 0;
    const uint32_t whole = kivo_test::ReferencePeChecksum(bytes, 200);
    for (std::vector<size_t> pieces : {std::vector<size_t>{1001}, {1, 1000}, {3, 5, 7, 986}, {500, 1, 500},
                                        {2, 2, 997}, {1000, 1}}) {
        PeChecksum sum;
        size_t at = 0;
        for (size_t piece : pieces) {
            sum.Add(bytes.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(sum.Finish(), whole) << pieces.size() << " pieces";
    }
    // An odd length ends in half a word.
    PeChecksum odd;
    // 999 bytes: the last byte has no partner and is summed on its own.
    odd.Add(bytes.data(), 999);
    EXPECT_EQ(odd.Finish(), kivo_test::ReferencePeChecksum(FixtureBytes(bytes.begin(), bytes.begin() + 999), 200));
}

TEST(PeChecksum, AgreesWithTheLinkersSumOfTheBuiltStub) {
    std::ifstream in(KIVO_STUB_FILE, std::ios::binary);
    if (!in) GTEST_SKIP() << "no stub in this build";
    FixtureBytes stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With the field zeroed first, as the sum requires, the whole file's sum must equal what the
    // linker wrote.
    size_t at = PeChecksumOffset(stub);
    ASSERT_NE(at, 0u);
    uint32_t linkers = kivo_test::PeLe32(stub, at);
    if (linkers == 0) GTEST_SKIP() << "the linker wrote no checksum";
    for (size_t i = 0; i < 4; ++i) stub[at + i] = 0;
    PeChecksum sum;
    sum.Add(stub.data(), stub.size());
    EXPECT_EQ(sum.Finish(), linkers);
}

// Four decimal parts up to 65535 each: a five-digit part with leading zeros (00012) is taken, a
// six-digit one is refused though its value is 1, and signs, spaces or empty parts fail.
TEST(VersionNumber, FourNumbersUpTo65535) {
    const struct {
        std::u16string text;
        bool ok;
        uint16_t parts[4];
    } cases[] = {
        {u"1.2.3.4", true, {1, 2, 3, 4}},
        {u"0.0.0.0", true, {0, 0, 0, 0}},
        {u"65535.0.00012.7", true, {65535, 0, 12, 7}},
        {u"65536.0.0.0", false, {}},
        {u"1.2.3", false, {}},
        {u"1.2.3.4.5", false, {}},
        {u"1..3.4", false, {}},
        {u"1.2.3.4 ", false, {}},
        {u"-1.2.3.4", false, {}},
        {u"1.2.3.x", false, {}},
        {u"", false, {}},
        {u"000001.2.3.4", false, {}},
    };
    for (const auto& c : cases) {
        // Preset to 9s; the parts are compared only for accepted text.
        uint16_t parts[4] = {9, 9, 9, 9};
        EXPECT_EQ(ParseVersionNumber(c.text, parts), c.ok) << std::string(c.text.begin(), c.text.end());
        if (c.ok) {
            EXPECT_TRUE(std::equal(parts, parts + 4, c.parts));
        }
    }
}

// The version strings are built from the numbers; fixed[2] and [3] pack them two to a 32-bit
// value: 1 and 2 give 0x00010002, 3 and 65535 give 0x0003FFFF.
TEST(VersionResource, ReadsBackWithEveryTextItWasGiven) {
    VersionTexts texts = Texts().version;
    size_t size = 0;
    FixtureBytes bytes = EncodeVersionResource(texts, kJapanese, size);
    ASSERT_EQ(size, bytes.size());
    kivo_test::VersionView v = kivo_test::ReadVersionResource(bytes);
    ASSERT_EQ(v.fault, "");
    std::map<std::string, std::string> expected = {
        {"CompanyName", "Kivo Project"},      {"FileDescription", "Kivo demo setup \xF0\x9F\x93\xA6"},
        {"FileVersion", "1.2.3.65535"},       {"LegalCopyright", "(c) 2026 Kivo"},
        {"OriginalFilename", "setup.exe"},    {"ProductName", "Kivo \xE3\x83\x87\xE3\x83\xA2"},
        {"ProductVersion", "1.2.3.65535"},
    };
    EXPECT_EQ(v.strings, expected);
    ASSERT_EQ(v.fixed.size(), 13u);
    EXPECT_EQ(v.fixed[2], 0x00010002u);  // file version, high and low
    EXPECT_EQ(v.fixed[3], 0x0003FFFFu);
    EXPECT_EQ(v.fixed[4], 0x00010002u);  // product version
    EXPECT_EQ(v.fixed[5], 0x0003FFFFu);
    EXPECT_EQ(v.fixed[9], 1u);           // an application
    // Its low half is the language passed in, 0x411.
    EXPECT_EQ(v.translation, 0x04B00411u);

    // Only what was given: a name alone, without a version.
    VersionTexts few;
    few.productName = u"P";
    few.originalFilename = u"x.exe";
    // Without hasVersion only the two given strings appear and the file version is 0.
    v = kivo_test::ReadVersionResource(EncodeVersionResource(few, 0x409, size));
    ASSERT_EQ(v.fault, "");
    EXPECT_EQ(v.strings, (std::map<std::string, std::string>{{"OriginalFilename", "x.exe"}, {"ProductName", "P"}}));
    EXPECT_EQ(v.fixed[2], 0u);

    // Longer than its 16-bit lengths can say: no bytes, but the size.
    few.description.assign(40000, u'd');
    EXPECT_TRUE(EncodeVersionResource(few, 0x409, size).empty());
    EXPECT_GT(size, 80000u);
}

// Width, height and depth come from each image's own data: a 256-pixel PNG, a 16-pixel 4-bit
// bitmap and a 32-pixel 32-bit one.
TEST(IconFile, ImagesAreReadAsTheirOwnDataSays) {
    std::vector<IconImage> images;
    ASSERT_EQ(ReadIconFile(kivo_test::IcoFile({kivo_test::PngImage(256), kivo_test::BitmapImage(16, 4),
                                               kivo_test::BitmapImage(32, 32)}),
                           images)
                  .problem,
              IconProblem::kNone);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_TRUE(images[0].png);
    EXPECT_EQ(images[0].width, 256u);
    EXPECT_EQ(images[0].bitCount, 32);
    EXPECT_FALSE(images[1].png);
    EXPECT_EQ(images[1].width, 16u);
    EXPECT_EQ(images[1].height, 16u);
    EXPECT_EQ(images[1].bitCount, 4);
    EXPECT_EQ(images[2].bitCount, 32);

    FixtureBytes good = kivo_test::IcoFile({kivo_test::PngImage(16)});
    FixtureBytes cursor = good;
    // Byte 2 set to 2 turns the icon file into a cursor file.
    cursor[2] = 2;
    FixtureBytes none = {0, 0, 1, 0, 0, 0};
    FixtureBytes outside = good;
    outside[6 + 8] = 0xFF;  // the image's size, far past the end
    outside[6 + 9] = 0xFF;
    // The second image is neither a PNG nor a bitmap, so the refusal names image 1.
    FixtureBytes unknown = kivo_test::IcoFile({kivo_test::PngImage(16), FixtureBytes(60, 'x')});
    FixtureBytes huge = kivo_test::IcoFile({kivo_test::PngImage(257)});
    FixtureBytes shortBitmap = kivo_test::IcoFile({kivo_test::BitmapImage(32, 8)});
    // Drops the last byte and lowers the size in the directory by one, borrowing from the next
    // byte when the low one wraps to 0xFF, so the directory agrees with the file yet the bitmap
    // itself is too short.
    shortBitmap.resize(shortBitmap.size() - 1);
    shortBitmap[6 + 8] = static_cast<uint8_t>(shortBitmap[6 + 8] - 1);
    if (shortBitmap[6 + 8] == 0xFF) --shortBitmap[6 + 9];
    const struct {
        const char* what;
        FixtureBytes bytes;
        IconProblem problem;
        size_t image;
    } cases[] = {
        {"empty file", {}, IconProblem::kNotIcon, 0},
        {"a PNG file", kivo_test::PngImage(16), IconProblem::kNotIcon, 0},
        {"a cursor", cursor, IconProblem::kCursor, 0},
        {"no images", none, IconProblem::kNoImages, 0},
        {"an image past the end", outside, IconProblem::kOutside, 0},
        {"neither PNG nor bitmap", unknown, IconProblem::kUnknownImage, 1},
        {"257 pixels", huge, IconProblem::kBadSize, 0},
        {"a bitmap cut short", shortBitmap, IconProblem::kUnknownImage, 0},
    };
    for (const auto& c : cases) {
        IconFileResult result = ReadIconFile(c.bytes, images);
        EXPECT_EQ(result.problem, c.problem) << c.what;
        // image is checked only on a refusal; it names the image that failed.
        if (result.problem != IconProblem::kNone) {
            EXPECT_EQ(result.image, c.image) << c.what;
        }
    }
}

// Both places the resource section may have: before another section (the
// stub as the linker makes it) and last.
class Rewrite : public ::testing::TestWithParam<bool> {};

// rsrcSpan 0x4000 gives the section room in memory to grow, so the image is made again after it is
// set.
TEST_P(Rewrite, TheResourcesChangeAndTheRestOfTheImageStays) {
    FixtureImage fixture = StubLike(GetParam());
    FixtureBytes before = kivo_test::MakeImage(fixture);
    StubIdentity identity = Texts();
    FixtureBytes big = kivo_test::BitmapImage(48, 32);  // 9 KB: the section grows by several steps
    identity.icon = Icon({kivo_test::PngImage(16, 0xFF0000FF), big});
    fixture.rsrcSpan = 0x4000;
    before = kivo_test::MakeImage(fixture);

    IdentityResult result = ApplyStubIdentity(before, identity, kRoomy);
    ASSERT_EQ(result.problem, IdentityProblem::kNone);
    // Both given images are kept, in their order, and none dropped.
    EXPECT_EQ(result.kept, (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(result.dropped.empty());
    const FixtureBytes& after = result.stub;
    kivo_test::PeView view(after);
    ASSERT_TRUE(view.ok);

    // The resources: the version, the new group and its images, the
    // manifest as it was; the old icon is gone.
    std::vector<kivo_test::PeResource> resources = kivo_test::ReadPeResources(after);
    const kivo_test::PeResource* version = kivo_test::FindPeResource(resources, 16);
    ASSERT_NE(version, nullptr);
    // The version resource takes the language of the stub's own resources.
    EXPECT_EQ(version->language, kJapanese);
    kivo_test::VersionView v = kivo_test::ReadVersionResource(version->bytes);
    EXPECT_EQ(v.fault, "");
    EXPECT_EQ(v.strings["ProductName"], "Kivo \xE3\x83\x87\xE3\x83\xA2");
    const kivo_test::PeResource* group = kivo_test::FindPeResource(resources, 14, 102);
    ASSERT_NE(group, nullptr);
    // The group's image count sits at offset 4; its entries are 14 bytes each from offset 6, read
    // here for the width at +0, the byte count at +8 and the image's id at +12.
    ASSERT_EQ(kivo_test::PeLe16(group->bytes, 4), 2u);
    for (size_t i = 0; i < 2; ++i) {
        uint32_t id = kivo_test::PeLe16(group->bytes, 6 + 14 * i + 12);
        const kivo_test::PeResource* image = kivo_test::FindPeResource(resources, 3, id);
        ASSERT_NE(image, nullptr) << id;
        EXPECT_EQ(image->bytes, identity.icon[i].bytes);
        EXPECT_EQ(kivo_test::PeLe32(group->bytes, 6 + 14 * i + 8), image->bytes.size());
        // Widths as the images say: 16 for the PNG, 48 for the bitmap.
        EXPECT_EQ(group->bytes[6 + 14 * i], i == 0 ? 16 : 48);
    }
    // Only the two new images are of type 3: the stub's old one was removed.
    size_t icons = 0;
    for (const auto& r : resources) icons += r.type == 3 ? 1 : 0;
    EXPECT_EQ(icons, 2u);
    const kivo_test::PeResource* manifest = kivo_test::FindPeResource(resources, kManifest, 1);
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->bytes, FixtureBytes(300, 'm'));

    // The headers: the section's sizes, the directory, the image's size.
    const kivo_test::PeSectionView* rsrc = nullptr;
    for (const auto& s : view.sections) {
        if (s.name == ".rsrc") rsrc = &s;
    }
    ASSERT_NE(rsrc, nullptr);
    // The directory entry keeps the section's address 0x2000 and gives its new size, the section's
    // virtual size; the raw size is that rounded up to the next 0x200.
    EXPECT_EQ(kivo_test::PeLe32(after, view.DirectoryAt(2)), 0x2000u);
    EXPECT_EQ(kivo_test::PeLe32(after, view.DirectoryAt(2) + 4), rsrc->virtualSize);
    EXPECT_EQ(rsrc->rawSize % 0x200, 0u);
    EXPECT_GE(rsrc->rawSize, rsrc->virtualSize);
    EXPECT_LT(rsrc->rawSize - rsrc->virtualSize, 0x200u);
    uint32_t imageSize = 0;
    // The image size is the end of the highest section in memory rounded up to 0x1000; e.g. a
    // section at 0x6000 with 0x10 bytes gives 0x7000.
    for (const auto& s : view.sections) imageSize = std::max(imageSize, (s.virtualAddress + s.virtualSize + 0xFFF) & ~0xFFFu);
    EXPECT_EQ(kivo_test::PeLe32(after, view.optional + 56), imageSize);
    // The rewrite leaves the checksum 0.
    EXPECT_EQ(kivo_test::PeLe32(after, view.ChecksumAt()), 0u);
    // The field at optional + 8 must grow by exactly as many bytes as the file did.
    int64_t grown = static_cast<int64_t>(after.size()) - static_cast<int64_t>(before.size());
    EXPECT_EQ(kivo_test::PeLe32(after, view.optional + 8),
              static_cast<uint32_t>(kivo_test::PeLe32(before, view.optional + 8) + grown));

    // The code and the relocations, moved along when behind, byte for byte.
    EXPECT_EQ(kivo_test::SectionBytes(after, ".text"), kivo_test::SectionBytes(before, ".text"));
    // The first 0x400 bytes, the headers, must equal the old ones once the fields allowed to
    // change are copied over from the new image.
    EXPECT_EQ(FixtureBytes(after.begin(), after.begin() + 0x400 - 0),
              [&] {
                  // The headers differ only where the fields above are.
                  FixtureBytes h(before.begin(), before.begin() + 0x400);
                  for (size_t at : {view.optional + 8, view.optional + 56, view.DirectoryAt(2) + 4}) {
                      for (size_t i = 0; i < 4; ++i) h[at + i] = after[at + i];
                  }
                  // Each section's entry in the table is 40 bytes; only its fields at 8, 16 and 20
                  // may change.
                  size_t table = view.optional + 240;
                  for (size_t s = 0; s < view.sections.size(); ++s) {
                      for (size_t at : {table + 40 * s + 8, table + 40 * s + 16, table + 40 * s + 20}) {
                          for (size_t i = 0; i < 4; ++i) h[at + i] = after[at + i];
                      }
                  }
                  return h;
              }());
    // With .reloc behind, its bytes move unchanged to just after the resources' raw data, while
    // its address in memory stays.
    if (GetParam()) {
        EXPECT_EQ(kivo_test::SectionBytes(after, ".reloc"), kivo_test::SectionBytes(before, ".reloc"));
        EXPECT_EQ(view.sections.back().rawOffset, rsrc->rawOffset + rsrc->rawSize);
        EXPECT_EQ(view.sections.back().virtualAddress, 0x6000u);  // where it was in memory
    }
}

INSTANTIATE_TEST_SUITE_P(ResourcesBeforeAnotherSectionOrLast, Rewrite, ::testing::Bool());

TEST(Identity, ARawSizeOffTheAlignmentStillLeavesWhatFollowsAligned) {
    // Some linkers give the resources' raw size unrounded; the loader reads
    // the rounded size all the same, and the section behind starts there.
    FixtureBytes before = kivo_test::MakeImage(StubLike());
    // The second section's entry, the resource section's; its raw size is overwritten with the
    // unrounded virtual size.
    const size_t rsrcHeader = 0x58 + 240 + 40;
    FixtureBytes rsrc = kivo_test::SectionBytes(before, ".rsrc");
    uint32_t virtualSize = kivo_test::PeLe32(before, rsrcHeader + 8);
    for (size_t i = 0; i < 4; ++i) before[rsrcHeader + 16 + i] = static_cast<uint8_t>(virtualSize >> (8 * i));
    IdentityResult result = ApplyStubIdentity(before, Texts(), kRoomy);
    ASSERT_EQ(result.problem, IdentityProblem::kNone);
    kivo_test::PeView view(result.stub);
    ASSERT_EQ(view.sections.size(), 3u);
    // The third section must still start on a 0x200 boundary, right after the resources' raw data.
    EXPECT_EQ(view.sections[2].rawOffset % 0x200, 0u);
    EXPECT_EQ(view.sections[2].rawOffset, view.sections[1].rawOffset + view.sections[1].rawSize);
    EXPECT_EQ(kivo_test::SectionBytes(result.stub, ".reloc"), kivo_test::SectionBytes(before, ".reloc"));
    // And the result takes another identity in turn.
    EXPECT_EQ(ApplyStubIdentity(result.stub, Texts(), kRoomy).problem, IdentityProblem::kNone);
}

// needed is what the rewrite takes; a limit of exactly the rewritten size fits, and one byte less
// is refused.
TEST(Identity, TheRoomIsExactAndTheRefusalSaysWhatToLeaveOut) {
    FixtureBytes image = kivo_test::MakeImage(StubLike());
    StubIdentity identity = Texts();
    identity.version.description.assign(300, u'd');
    IdentityResult roomy = ApplyStubIdentity(image, identity, kRoomy);
    ASSERT_EQ(roomy.problem, IdentityProblem::kNone);
    ASSERT_LE(roomy.stub.size(), kRoomy);

    // Where the rewritten program just ends, it fits; a step less does not,
    // and the refusal counts the same bytes.
    EXPECT_EQ(ApplyStubIdentity(image, identity, roomy.stub.size()).problem, IdentityProblem::kNone);
    IdentityResult tight = ApplyStubIdentity(image, identity, roomy.stub.size() - 1);
    ASSERT_EQ(tight.problem, IdentityProblem::kNoRoom);
    EXPECT_EQ(tight.needed, roomy.needed);
    // room is needed rounded up to 0x200, less one step; e.g. needed 0x1234 gives 0x1400 - 0x200 =
    // 0x1200.
    EXPECT_EQ(tight.room, (roomy.needed + 0x1FF) / 0x200 * 0x200 - 0x200);
    EXPECT_FALSE(tight.limitedByNextSection);
    // drop names the fewest texts to leave out: here the 300-unit description alone.
    EXPECT_EQ(tight.drop, (std::vector<IdentityOption>{IdentityOption::kDescription}));
    EXPECT_TRUE(tight.stub.empty());

    // Two long texts, room for the shorter: the fewest to leave out is the
    // longer one. With a third, two must go.
    identity.version.copyright.assign(200, u'c');
    roomy = ApplyStubIdentity(image, identity, kRoomy);
    identity.version.copyright.assign(1000, u'c');
    IdentityResult two = ApplyStubIdentity(image, identity, roomy.stub.size());
    ASSERT_EQ(two.problem, IdentityProblem::kNoRoom);
    EXPECT_EQ(two.drop, (std::vector<IdentityOption>{IdentityOption::kCopyright}));
    // A second 1000-unit text, the company, means both long texts must go.
    identity.version.company.assign(1000, u'o');
    two = ApplyStubIdentity(image, identity, roomy.stub.size());
    ASSERT_EQ(two.problem, IdentityProblem::kNoRoom);
    EXPECT_EQ(two.drop, (std::vector<IdentityOption>{IdentityOption::kCompany, IdentityOption::kCopyright}));
}

TEST(Identity, TheResourcesStopAtTheNextSectionInMemory) {
    FixtureImage fixture = StubLike();
    // Only 0x1000 bytes lie in memory before the next section.
    fixture.rsrcSpan = 0x1000;
    StubIdentity identity;
    // A 48-pixel 32-bit bitmap has 48 × 48 × 4 = 9216 bytes of pixels alone, past 0x1000 = 4096,
    // so the icon is what must go.
    identity.icon = Icon({kivo_test::BitmapImage(48, 32)});
    IdentityResult result = ApplyStubIdentity(kivo_test::MakeImage(fixture), identity, kRoomy);
    ASSERT_EQ(result.problem, IdentityProblem::kNoRoom);
    // The next section, not the size limit, set the room.
    EXPECT_TRUE(result.limitedByNextSection);
    EXPECT_EQ(result.room, 0x1000u);
    EXPECT_GT(result.needed, 9216u);
    EXPECT_EQ(result.drop, (std::vector<IdentityOption>{IdentityOption::kIcon}));
}

TEST(Identity, ImagesThatDoNotFitAreLeftOutTheMostUsefulKept) {
    FixtureImage fixture = StubLike();
    // Room enough in memory that only the size limit counts.
    fixture.rsrcSpan = 0x10000;
    FixtureBytes image = kivo_test::MakeImage(fixture);
    // 256 (large), 32 and 16 pixels: room for the two small ones only.
    StubIdentity identity;
    identity.icon = Icon({kivo_test::BitmapImage(64, 8), kivo_test::PngImage(32), kivo_test::PngImage(16)});
    StubIdentity small;
    small.icon = Icon({kivo_test::PngImage(32), kivo_test::PngImage(16)});
    // The limit is the size with only the two small images, so the large one must go and the
    // result must match those bytes exactly.
    IdentityResult fits = ApplyStubIdentity(image, small, kRoomy);
    ASSERT_EQ(fits.problem, IdentityProblem::kNone);
    IdentityResult result = ApplyStubIdentity(image, identity, fits.stub.size());
    ASSERT_EQ(result.problem, IdentityProblem::kNone);
    EXPECT_EQ(result.kept, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(result.dropped, (std::vector<size_t>{0}));
    EXPECT_EQ(result.stub, fits.stub);

    // Room for one: the 32-pixel image, whatever the order in the file.
    StubIdentity one;
    one.icon = Icon({kivo_test::PngImage(32)});
    // single measures the room for one 32-pixel PNG; from 16, 48 and 32 only index 2 fits and is
    // kept.
    IdentityResult single = ApplyStubIdentity(image, one, kRoomy);
    identity.icon = Icon({kivo_test::PngImage(16), kivo_test::PngImage(48), kivo_test::PngImage(32)});
    result = ApplyStubIdentity(image, identity, single.stub.size());
    ASSERT_EQ(result.problem, IdentityProblem::kNone);
    EXPECT_EQ(result.kept, (std::vector<size_t>{2}));
}

TEST(Identity, ImagesItCannotRewriteAreRefusedWithTheReason) {
    // Each case breaks one thing the rewrite relies on; result.image names which.
    FixtureImage signedImage = StubLike();
    signedImage.signedTable = true;
    FixtureImage shared = StubLike();
    shared.resourceOffset = 16;
    FixtureImage imports = StubLike();
    imports.importIntoRsrc = true;
    FixtureBytes damaged = kivo_test::MakeImage(StubLike());
    // The first type entry's table, far outside the section.
    size_t rsrc = 0x600;
    damaged[rsrc + 16 + 4] = 0xF0;
    damaged[rsrc + 16 + 5] = 0xFF;
    FixtureBytes noResources = kivo_test::MakeImage(StubLike());
    // Eight bytes of the optional header cleared, the ones the expected kNoResources shows to be
    // the resource directory's.
    for (size_t i = 0; i < 8; ++i) noResources[0x58 + 112 + 16 + i] = 0;
    FixtureBytes pe32Unknown = kivo_test::MakeImage(StubLike());
    // The byte at 0x58, where the optional header starts, is changed to a kind the reader does not
    // know.
    pe32Unknown[0x58] = 0x07;
    FixtureBytes overlapping = kivo_test::MakeImage(StubLike());
    overlapping[0x58 + 240 + 40 + 20] = 0x00;  // .rsrc's raw data said to start where .text's does
    overlapping[0x58 + 240 + 40 + 21] = 0x04;
    const struct {
        const char* what;
        FixtureBytes bytes;
        PeProblem problem;
    } cases[] = {
        {"signed", kivo_test::MakeImage(signedImage), PeProblem::kSigned},
        {"resources not at the section's start", kivo_test::MakeImage(shared), PeProblem::kSharedResources},
        {"imports in the resource section", kivo_test::MakeImage(imports), PeProblem::kSharedResources},
        {"a damaged tree", damaged, PeProblem::kDamagedResources},
        {"no resources", noResources, PeProblem::kNoResources},
        {"unknown optional header", pe32Unknown, PeProblem::kUnknownFormat},
        {"overlapping sections", overlapping, PeProblem::kBadSections},
        {"not a program", FixtureBytes(4096, 'x'), PeProblem::kNotPe},
    };
    StubIdentity identity = Texts();
    for (const auto& c : cases) {
        IdentityResult result = ApplyStubIdentity(c.bytes, identity, kRoomy);
        // Every case is refused as kImage, and image gives the reason.
        EXPECT_EQ(result.problem, IdentityProblem::kImage) << c.what;
        EXPECT_EQ(result.image, c.problem) << c.what;
    }
}

// Needs the stub built with the tree; the shortest identity, a one-letter name and a file name,
// must fit within kMaxStubBytes.
TEST(Identity, TheBuiltStubTakesTheShortestIdentity) {
    std::ifstream in(KIVO_STUB_FILE, std::ios::binary);
    if (!in) GTEST_SKIP() << "no stub in this build";
    FixtureBytes stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StubIdentity identity;
    identity.version.productName = u"K";
    identity.version.originalFilename = u"s.exe";
    IdentityResult result = ApplyStubIdentity(stub, identity, kMaxStubBytes);
    ASSERT_EQ(result.problem, IdentityProblem::kNone) << result.needed << " of " << result.room;
    // The setup record moved with the sections, if at all, and is still found.
    size_t recordAt = 0;
    // The setup record must still be found wherever the sections moved it.
    EXPECT_TRUE(StubRecordAt(result.stub, recordAt));
    kivo_test::VersionView v =
        kivo_test::ReadVersionResource(kivo_test::FindPeResource(kivo_test::ReadPeResources(result.stub), 16)->bytes);
    EXPECT_EQ(v.strings["ProductName"], "K");
    // Everything the stub had is still there, byte for byte.
    std::vector<kivo_test::PeResource> now = kivo_test::ReadPeResources(result.stub);
    // Each language's copy is its own resource: the stub has two of most.
    for (const auto& r : kivo_test::ReadPeResources(stub)) {
        // Matched by type, name and language, since each language's copy is a separate resource.
        auto kept = std::find_if(now.begin(), now.end(), [&](const kivo_test::PeResource& n) {
            return n.type == r.type && n.name == r.name && n.language == r.language;
        });
        ASSERT_NE(kept, now.end()) << r.type << "/" << r.name << "/" << r.language;
        EXPECT_EQ(kept->bytes, r.bytes) << r.type << "/" << r.name << "/" << r.language;
    }
}
