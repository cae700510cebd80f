// `build` with a version resource and an icon, the checksum it writes, and
// setups signed afterwards, as users do all of it. What is written is read
// back with the tests' own reader and, where installed, with wrestool,
// exiftool and osslsigncode.
#include <gtest/gtest.h>

#include <regex>

#include "identity_fixtures.h"
#include "pe_reader.h"
#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using kivo_test::Bytes;
using kivo_test::Stored;
using tool_test::Contains;
using tool_test::Kivosfx;

// Whether another reader is there to look too; a missing one fails the test
// when all tests are required (KIVO_REQUIRE_ALL_TESTS).
bool Installed(const std::string& program) { return kivo_test::PeerAvailable(program); }

// Runs argv in dir and returns its exit status; output goes to the caller's string when one is
// given, otherwise into a local that is thrown away, so callers that only need the status can
// leave it out.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, const std::string& dir = "") {
    std::string ignored;
    return kivo_test::RunCommand(argv, output ? output : &ignored, dir);
}

// A stand-in stub with room to spare: a real image with the stub's kind of
// resources (an icon group, a manifest) and a section behind them.
Bytes RoomyStub() {
    // The resource span is set to 0x10000 so the stub has room for the resources that build adds
    // on top of the three placed here.
    kivo_test::FixtureImage f;
    f.rsrcSpan = 0x10000;
    Bytes png = kivo_test::PngImage(4);
    // An icon group directory: reserved 0, type 1 (icon), count 1, then one 14-byte entry for a
    // 4x4, 32-bit image with icon id 1. The image's size is stored as a 4-byte little-endian
    // value, but only its low byte comes from png.size(), so the PNG must stay under 256 bytes.
    Bytes group = {0, 0, 1, 0, 1, 0, 4, 4, 0, 0, 1, 0, 32, 0, static_cast<uint8_t>(png.size()), 0, 0, 0, 1, 0};
    // An icon (type 3, id 1), the group that points at it (type 14, id 102) and a 200-byte
    // manifest (type 24), all in language 0x411, which wrestool reports as 1041 below.
    f.resources = {{3, 1, 0x411, png}, {14, 102, 0x411, group}, {24, 1, 0x411, Bytes(200, 'm')}};
    return kivo_test::MakeImage(f);
}

// The stub built alongside the tool, looked for in win/ next to the tool's binary; an empty string
// means there is none and the caller falls back to RoomyStub.
std::string BuiltStub() {
    fs::path beside = fs::path(tool_test::Tool()).parent_path() / "win/kivosfx-stub.exe";
    return fs::exists(beside) ? beside.string() : "";
}

class Identity : public tool_test::ToolTest {
protected:
    // Each test starts with the same two-entry archive and the roomy stub, so the tests differ
    // only in the options they pass.
    void SetUp() override {
        ToolTest::SetUp();
        Write("payload.lzh", kivo_test::LhaArchive({Stored("readme.txt", "read me\n"), Stored("bin/app.exe", "app")}));
        Write("stub.exe", RoomyStub());
    }
    // The fixed options come first and the caller's are appended, so a later --stub in `more` is
    // the one the tool sees last.
    std::vector<std::string> Build(const std::string& out, std::vector<std::string> more) {
        std::vector<std::string> args = {"build", "-o", Path(out), "--stub", Path("stub.exe"), "--archive",
                                         Path("payload.lzh"), "--title", "Demo"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Returns every resource of the named file in the test directory, parsed by the tests' own PE
    // reader.
    std::vector<kivo_test::PeResource> Resources(const std::string& name) {
        // The sections say where the resources are; the archive behind
        // them is not looked at.
        return kivo_test::ReadPeResources(kivo_test::ReadFileBytes(dir / name));
    }
};

// Every identity option, with a non-ASCII product name and the largest allowed last version number
// (65535).
const std::vector<std::string> kFive = {"--product-name", "Kivo デモ", "--product-version", "2.10.0.65535",
                                        "--company", "Kivo Project", "--description", "Kivo demo setup",
                                        "--copyright", "(c) 2026 Kivo Project"};

// Short enough for the built stub's room (the signing test puts them there).
const std::vector<std::string> kShort = {"--product-name", "Kivo", "--product-version", "1.0.0.0", "--company",
                                         "Kivo", "--description", "Setup", "--copyright", "(c) Kivo"};

}  // namespace

// Malformed identity options are usage errors: exit status 2, the reason, the help hint, and no
// output file.
TEST_F(Identity, BadValuesAreUsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--product-version", "1.2.3"}, "'--product-version' needs four numbers from 0 to 65535"},
        {{"--product-version", "1.2.3.65536"}, "not '1.2.3.65536'"},
        {{"--product-version=v1.0.0.0"}, "not 'v1.0.0.0'"},
        {{"--company", ""}, "option '--company' needs a text"},
        {{"--description", "two\nlines"}, "option '--description' holds a control character"},
        {{"--copyright=tab\there"}, "option '--copyright' holds a control character"},
        {{"--product-name="}, "option '--product-name' needs a text"},
        {{"--icon="}, "option '--icon' needs an .ico file"},
        {{"--icon"}, "option '--icon' needs a value"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(Kivosfx(Build("x.exe", c.args), &output), 2) << c.says;
        EXPECT_TRUE(Contains(output, c.says)) << output;
        EXPECT_TRUE(Contains(output, "Try 'kivosfx build --help' for more information.")) << output;
        // Exactly the error line and the hint mention kivosfx, so one bad option produces one
        // complaint.
        EXPECT_EQ(tool_test::CountLines(output, "kivosfx"), 2) << output;
        EXPECT_FALSE(fs::exists(dir / "x.exe"));
    }
}

TEST_F(Identity, TheVersionResourceAndTheIconReadBack) {
    Bytes png = kivo_test::PngImage(16);
    Bytes bitmap = kivo_test::BitmapImage(32, 8);
    Write("app.ico", kivo_test::IcoFile({png, bitmap}));
    std::vector<std::string> args = kFive;
    args.insert(args.end(), {"--icon", Path("app.ico")});
    std::string output;
    ASSERT_EQ(Kivosfx(Build("My Setup.exe", args), &output), 0) << output;

    std::vector<kivo_test::PeResource> resources = Resources("My Setup.exe");
    // Type 16 is the version resource.
    const kivo_test::PeResource* version = kivo_test::FindPeResource(resources, 16);
    ASSERT_NE(version, nullptr);
    kivo_test::VersionView v = kivo_test::ReadVersionResource(version->bytes);
    // An empty fault means the reader parsed the whole resource.
    ASSERT_EQ(v.fault, "");
    std::map<std::string, std::string> expected = {
        {"ProductName", "Kivo デモ"},         {"ProductVersion", "2.10.0.65535"},
        {"FileVersion", "2.10.0.65535"},     {"CompanyName", "Kivo Project"},
        {"FileDescription", "Kivo demo setup"}, {"LegalCopyright", "(c) 2026 Kivo Project"},
        {"OriginalFilename", "My Setup.exe"},
    };
    EXPECT_EQ(v.strings, expected);
    // Each of these fixed words packs two version numbers, high number first: 2 and 10 give
    // 0x0002000A, and 0 and 65535 give 0x0000FFFF.
    EXPECT_EQ(v.fixed[2], 0x0002000Au);
    EXPECT_EQ(v.fixed[3], 0x0000FFFFu);

    // The stub's own group (102) now lists the two images.
    const kivo_test::PeResource* group = kivo_test::FindPeResource(resources, 14, 102);
    ASSERT_NE(group, nullptr);
    // The image count is the 16-bit word at offset 4 of the group directory.
    ASSERT_EQ(kivo_test::PeLe16(group->bytes, 4), 2u);
    const Bytes* images[] = {&png, &bitmap};
    for (size_t i = 0; i < 2; ++i) {
        const kivo_test::PeResource* icon =
            kivo_test::FindPeResource(resources, 3, kivo_test::PeLe16(group->bytes, 6 + 14 * i + 12));
        ASSERT_NE(icon, nullptr);
        // Each icon resource holds its .ico image byte for byte, in the order the file lists them.
        EXPECT_EQ(icon->bytes, *images[i]);
    }

    // The program is whole: checksum, archive.
    Bytes image = kivo_test::ReadFileBytes(dir / "My Setup.exe");
    kivo_test::PeView view(image);
    // The stored checksum must equal the reference PE checksum computed over the finished file.
    EXPECT_EQ(kivo_test::PeLe32(image, view.ChecksumAt()), kivo_test::ReferencePeChecksum(image, view.ChecksumAt()));
    // The archive appended after the stub still tests clean after the resources were rewritten.
    EXPECT_EQ(Kivosfx({"test", Path("My Setup.exe")}, &output), 0) << output;

    // Other readers see the same.
    if (Installed("wrestool")) {
        ASSERT_EQ(RunProgram({"wrestool", "-l", Path("My Setup.exe")}, &output), 0) << output;
        EXPECT_TRUE(Contains(output, "--type=16 --name=1 --language=1041 [type=version")) << output;
        EXPECT_TRUE(Contains(output, "--type=14 --name=102 --language=1041 [type=group_icon")) << output;
        // Extracts the group icon into an .ico file, so icotool can check that the sizes and bit
        // depths survived.
        ASSERT_EQ(RunProgram({"wrestool", "-x", "-t", "14", "-o", Path("out.ico"), Path("My Setup.exe")}, &output), 0);
        if (Installed("icotool")) {
            ASSERT_EQ(RunProgram({"icotool", "-l", Path("out.ico")}, &output), 0) << output;
            EXPECT_TRUE(Contains(output, "--width=16 --height=16 --bit-depth=32")) << output;
            EXPECT_TRUE(Contains(output, "--width=32 --height=32 --bit-depth=8")) << output;
        }
    }
    if (Installed("exiftool")) {
        ASSERT_EQ(RunProgram({"exiftool", "-s", "-ProductName", "-CompanyName", "-FileDescription", "-LegalCopyright",
                       "-OriginalFileName", "-ProductVersion", "-FileVersionNumber", Path("My Setup.exe")},
                      &output),
                  0);
        // With -s, exiftool pads each tag name to a fixed column, so whole lines can be matched.
        for (const char* line : {"ProductName                     : Kivo デモ",
                                 "CompanyName                     : Kivo Project",
                                 "FileDescription                 : Kivo demo setup",
                                 "LegalCopyright                  : (c) 2026 Kivo Project",
                                 "OriginalFileName                : My Setup.exe",
                                 "ProductVersion                  : 2.10.0.65535",
                                 "FileVersionNumber               : 2.10.0.65535"}) {
            EXPECT_TRUE(Contains(output, line)) << line << "\n" << output;
        }
    }
}

TEST_F(Identity, WhatDoesNotFitIsRefusedByExactlyWhatIsOver) {
    // An icon whose image can be made larger byte by byte.
    const uint32_t side = 64;
    // The lambda rewrites big.ico with a 64x64, 32-bit bitmap enlarged by `extra` bytes, then runs
    // build. It returns build's exit status and fills `output`.
    auto attempt = [&](size_t extra, std::string& output) {
        Write("big.ico", kivo_test::IcoFile({kivo_test::BitmapImage(side, 32, extra)}));
        return Kivosfx(Build("x.exe", {"--icon", Path("big.ico")}), &output);
    };
    std::string output;
    const size_t extra = 20000;
    // Exit status 1 means the inputs were refused, as opposed to status 2 for usage errors.
    ASSERT_EQ(attempt(extra, output), 1) << output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(output, m, std::regex(
        "x.exe: not written: with the icon the stub's resources take ([0-9]+) bytes, ([0-9]+) more than the "
        "([0-9]+) that fit \\(byte 38400 is where the settings block starts\\); leave out --icon\n")))
        << output;
    // The three numbers come from the message itself, so the test needs no knowledge of the stub's
    // actual room.
    size_t needed = std::stoul(m[1]), over = std::stoul(m[2]), room = std::stoul(m[3]);
    EXPECT_EQ(needed - room, over);
    EXPECT_FALSE(fs::exists(dir / "x.exe"));

    // That many bytes fewer fit, to the byte; four more than that do not.
    ASSERT_EQ(attempt(extra - over, output), 0) << output;
    Bytes image = kivo_test::ReadFileBytes(dir / "x.exe");
    kivo_test::PeView view(image);
    // With the resources filling the room exactly, the second section's virtual size equals the
    // reported room.
    EXPECT_EQ(view.sections[1].virtualSize, room);
    // Four bytes past the fit, the message reports exactly those 4 bytes over the same room.
    EXPECT_EQ(attempt(extra - over + 4, output), 1) << output;
    EXPECT_TRUE(Contains(output, "4 more than the " + std::to_string(room) + " that fit")) << output;
}

// An image that does not fit is dropped with a warning on stderr, the build still succeeds, and
// the images that do fit are kept.
TEST_F(Identity, ImagesLeftOutAreNamedAndTheRestGoesIn) {
    Bytes small = kivo_test::PngImage(32);
    Write("app.ico", kivo_test::IcoFile({kivo_test::BitmapImage(256, 32), small}));
    std::string out, err;
    ASSERT_EQ(tool_test::KivosfxSplit(Build("x.exe", {"--icon", Path("app.ico")}), &out, &err), 0) << err;
    EXPECT_TRUE(Contains(err, "kivosfx: warning: " + Path("app.ico") +
                                  ": left out the 256x256 image (32 bits, bitmap, 270376 bytes): no room for it "
                                  "(byte 38400 is where the settings block starts)\n"))
        << err;
    // Only the one image too big to fit is warned about.
    EXPECT_EQ(tool_test::CountLines(err, "warning"), 1) << err;
    std::vector<kivo_test::PeResource> resources = Resources("x.exe");
    const kivo_test::PeResource* group = kivo_test::FindPeResource(resources, 14, 102);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(kivo_test::PeLe16(group->bytes, 4), 1u);
    // Byte 6 is the first entry's width, so the one image left is the 32-pixel PNG.
    EXPECT_EQ(group->bytes[6], 32);
}

TEST_F(Identity, WhatCannotBeAnIconOrTakeOneIsRefusedWithTheReason) {
    Bytes cursor = kivo_test::IcoFile({kivo_test::PngImage(16)});
    // The word at offset 2 of an .ico header is the file type; 2 marks a cursor.
    cursor[2] = 2;
    Write("cursor.cur", cursor);
    Write("notes.ico", kivo_test::ToBytes("not an icon at all"));
    // The second image is 300 pixels wide, beyond the 256 limit, so the message names it as image
    // 2.
    Write("wide.ico", kivo_test::IcoFile({kivo_test::PngImage(16), kivo_test::PngImage(300)}));
    fs::create_directories(dir / "folder.ico");
    Bytes signedStub = RoomyStub();
    kivo_test::PeView view(signedStub);
    // Data directory 4 is the certificate table; offset 4 within the entry is its size. A non-zero
    // size is enough for the stub to count as signed.
    signedStub[view.DirectoryAt(4) + 4] = 16;  // a certificate table's size
    Write("signed-stub.exe", signedStub);
    Write("good.ico", kivo_test::IcoFile({kivo_test::PngImage(16)}));
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--icon", Path("cursor.cur")}, Path("cursor.cur") + ": a cursor, not an icon file"},
        {{"--icon", Path("notes.ico")}, Path("notes.ico") + ": not an icon file (.ico)"},
        {{"--icon", Path("wide.ico")}, Path("wide.ico") + ": image 2 is not from 1 to 256 pixels wide and high"},
        {{"--icon", Path("folder.ico")}, Path("folder.ico") + ": is a folder, not an icon file"},
        {{"--icon", Path("missing.ico")}, Path("missing.ico") + ": cannot open"},
        {{"--icon", Path("good.ico"), "--stub", Path("signed-stub.exe")},
         Path("signed-stub.exe") + ": cannot take a version resource or an icon: it is signed"},
    };
    for (const auto& c : cases) {
        std::string output;
        // These are problems with the input files, so build exits with 1 rather than 2, and
        // nothing is written.
        EXPECT_EQ(Kivosfx(Build("x.exe", c.args), &output), 1) << c.says;
        EXPECT_TRUE(Contains(output, c.says)) << output;
        EXPECT_FALSE(fs::exists(dir / "x.exe"));
    }
}

// Without identity options, the output starts with the stub byte for byte except for the checksum
// field, which build fills in over the whole file.
TEST_F(Identity, WithoutTheOptionsTheStubIsCopiedAndTheChecksumCoversTheFile) {
    std::string output;
    ASSERT_EQ(Kivosfx(Build("plain.exe", {}), &output), 0) << output;
    Bytes stub = kivo_test::ReadFileBytes(dir / "stub.exe");
    Bytes image = kivo_test::ReadFileBytes(dir / "plain.exe");
    kivo_test::PeView view(stub);
    size_t at = view.ChecksumAt();
    uint32_t checksum = kivo_test::PeLe32(image, at);
    EXPECT_EQ(checksum, kivo_test::ReferencePeChecksum(image, at));
    // A zero checksum would mean the field was left unset.
    EXPECT_NE(checksum, 0u);
    // Copying the stub's original checksum bytes back leaves the checksum as the only difference
    // in the stub part of the output.
    for (size_t i = 0; i < 4; ++i) image[at + i] = stub[at + i];
    EXPECT_EQ(Bytes(image.begin(), image.begin() + static_cast<long>(stub.size())), stub);
    if (Installed("osslsigncode")) {
        // It finds no signature, but says what it thinks of the checksum.
        RunProgram({"osslsigncode", "verify", "-in", Path("plain.exe")}, &output);
        EXPECT_TRUE(Contains(output, "PE checksum")) << output;
        EXPECT_FALSE(Contains(output, "invalid PE checksum")) << output;
    }
}

TEST_F(Identity, ASignedSetupIsVerifiedListedTestedAndExtracted) {
    for (const char* program : {"openssl", "osslsigncode"}) {
        // Signing needs both external tools, so the test is skipped without them, or fails when
        // all tests are required.
        if (!kivo_test::ToolAvailable(program)) KIVO_SKIP_MISSING(program << " is not installed");
    }
    // The real stub when this build has one; the identity goes into it too
    // (all five and an icon, kept small: the stub has little room).
    std::string stub = BuiltStub().empty() ? Path("stub.exe") : BuiltStub();
    Write("app.ico", kivo_test::IcoFile({kivo_test::PngImage(2)}));
    std::vector<std::string> args = Build("setup.exe", kShort);
    args.insert(args.end(), {"--icon", Path("app.ico"), "--stub", stub});
    std::string output;
    ASSERT_EQ(Kivosfx(args, &output), 0) << output;
    // A self-signed RSA certificate with an unencrypted key, valid for two days, is enough for
    // osslsigncode to sign and verify against.
    ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("key.pem"), "-out",
                   Path("cert.pem"), "-days", "2", "-subj", "/CN=Kivo Test Signer"},
                  &output),
              0)
        << output;
    // The same key and certificate bundled as PKCS#12 with password "kivo", for the second way of
    // signing.
    ASSERT_EQ(RunProgram({"openssl", "pkcs12", "-export", "-inkey", Path("key.pem"), "-in", Path("cert.pem"), "-out",
                   Path("signer.p12"), "-passout", "pass:kivo"},
                  &output),
              0)
        << output;
    // The size is recorded before signing, because the certificate table's position is derived
    // from it.
    const uint64_t unsignedSize = fs::file_size(dir / "setup.exe");
    const struct {
        const char* how;
        std::vector<std::string> with;
    } ways[] = {
        {"key and certificate", {"-certs", Path("cert.pem"), "-key", Path("key.pem")}},
        {"PKCS#12", {"-pkcs12", Path("signer.p12"), "-pass", "kivo"}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // Removing the previous way's signed.exe ensures a leftover file cannot pass for this
        // way's result.
        fs::remove(dir / "signed.exe");
        std::vector<std::string> sign = {"osslsigncode", "sign"};
        sign.insert(sign.end(), way.with.begin(), way.with.end());
        sign.insert(sign.end(), {"-n", "Kivo demo", "-in", Path("setup.exe"), "-out", Path("signed.exe")});
        ASSERT_EQ(RunProgram(sign, &output), 0) << output;
        ASSERT_EQ(RunProgram({"osslsigncode", "verify", "-CAfile", Path("cert.pem"), "-in", Path("signed.exe")}, &output), 0)
            << output;
        EXPECT_TRUE(Contains(output, "Signature verification: ok")) << output;

        // The certificate table follows the archive on an 8-byte boundary.
        const uint64_t at = (unsignedSize + 7) / 8 * 8;
        // Everything from that offset to the end of the signed file is the certificate table.
        const uint64_t size = fs::file_size(dir / "signed.exe") - at;
        ASSERT_EQ(Kivosfx({"list", Path("signed.exe")}, &output), 0) << output;
        EXPECT_TRUE(Contains(output, "Signature: " + std::to_string(size) + " bytes at byte " + std::to_string(at) +
                                         " (not verified here)\n"))
            << output;
        EXPECT_TRUE(Contains(output, "2 entries")) << output;
        ASSERT_EQ(Kivosfx({"list", "--json", Path("signed.exe")}, &output), 0) << output;
        EXPECT_TRUE(Contains(output, "\"signature\": {\"offset\": " + std::to_string(at) +
                                         ", \"size\": " + std::to_string(size) + "}"))
            << output;
        ASSERT_EQ(Kivosfx({"test", Path("signed.exe")}, &output), 0) << output;
        EXPECT_TRUE(Contains(output, "2 entries tested, 0 failed")) << output;
        // The output folder is emptied so each way's extraction is compared alone.
        fs::remove_all(dir / "out");
        ASSERT_EQ(Kivosfx({"extract", Path("signed.exe"), "-C", Path("out")}, &output), 0) << output;
        EXPECT_EQ(kivo_test::ReadTreeFiles(dir / "out"),
                  (std::map<std::string, Bytes>{{"bin/app.exe", kivo_test::ToBytes("app")},
                                                {"readme.txt", kivo_test::ToBytes("read me\n")}}));
        // Signing kept what build wrote into the stub.
        kivo_test::VersionView v = kivo_test::ReadVersionResource(
            kivo_test::FindPeResource(Resources("signed.exe"), 16)->bytes);
        EXPECT_EQ(v.strings["ProductName"], "Kivo");
        EXPECT_EQ(v.strings["OriginalFilename"], "setup.exe");
    }

    // The unsigned program shows none.
    ASSERT_EQ(Kivosfx({"list", "--json", Path("setup.exe")}, &output), 0) << output;
    EXPECT_TRUE(Contains(output, "\"signature\": null")) << output;
    ASSERT_EQ(Kivosfx({"list", Path("setup.exe")}, &output), 0) << output;
    EXPECT_FALSE(Contains(output, "Signature")) << output;
}
