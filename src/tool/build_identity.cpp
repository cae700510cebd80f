/*
 * Writes the requested version resource and icon into the stub's bytes for build, turning every
 * refusal into a message on the terminal. WriteIdentity copies the version options, reads and
 * checks the icon file if one is named, then has ApplyStubIdentity rebuild the stub's resources
 * within a byte limit. The limit depends on whether the stub carries a setup record. The helpers
 * above it turn problem codes and results into the text of those messages.
 */
#include "build_identity.h"

#include "command_support.h"
#include "create/setup_file.h"
#include "create/stub_identity.h"

namespace {

// Icon files hold a few images of at most 256 x 256 pixels; anything much
// larger was named by mistake and is not read into memory.
const uint64_t kMaxIconFile = 16u << 20;

// Maps each problem with the stub's Windows image to the reason given after "cannot take a version
// resource or an icon"; kNone gives an empty string.
std::string PeProblemText(PeProblem problem) {
    switch (problem) {
    case PeProblem::kNone: return "";
    case PeProblem::kNotPe: return "its Windows headers are cut short";
    case PeProblem::kUnknownFormat: return "its optional header is neither PE32 nor PE32+";
    case PeProblem::kBadSections: return "its sections' data overlap or lie outside the file";
    case PeProblem::kNoResources: return "it has no resource section";
    case PeProblem::kSharedResources:
        return "its resources share a section with other data, which cannot be moved";
    case PeProblem::kDamagedResources: return "its resource section is damaged";
    case PeProblem::kSigned:
        return "it is signed, and the signature would no longer match; build from the unsigned stub and sign the "
               "setup program afterwards";
    }
    return "";
}

std::string IconProblemText(const IconFileResult& result) {
    // The image index is zero-based and is shown one-based, so index 0 reads "image 1". The text
    // is built on every call but used only by the three image cases.
    std::string image = "image " + std::to_string(result.image + 1);
    switch (result.problem) {
    case IconProblem::kNone: return "";
    case IconProblem::kNotIcon: return "not an icon file (.ico)";
    case IconProblem::kCursor: return "a cursor, not an icon file";
    case IconProblem::kNoImages: return "an icon file without images";
    case IconProblem::kOutside: return image + " lies outside the file: a damaged icon file";
    case IconProblem::kUnknownImage: return image + " is neither PNG nor a bitmap that an icon can hold";
    case IconProblem::kBadSize: return image + " is not from 1 to 256 pixels wide and high";
    }
    return "";
}

// Bits per pixel are shown as bitCount times planes, so 32 bits in 1 plane reads "32 bits".
std::string ImageText(const IconImage& image) {
    return std::to_string(image.width) + "x" + std::to_string(image.height) + " image (" +
           std::to_string(image.bitCount * image.planes) + " bits, " + (image.png ? "PNG" : "bitmap") + ", " +
           std::to_string(image.bytes.size()) + " bytes)";
}

const char* OptionName(IdentityOption option) {
    switch (option) {
    case IdentityOption::kProductName: return "--product-name";
    case IdentityOption::kProductVersion: return "--product-version";
    case IdentityOption::kCompany: return "--company";
    case IdentityOption::kDescription: return "--description";
    case IdentityOption::kCopyright: return "--copyright";
    case IdentityOption::kIcon: return "--icon";
    }
    return "";
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<IdentityOption>& options) {
    std::string text;
    for (size_t i = 0; i < options.size(); ++i) {
        // With three options, i = 1 adds ", " and i = 2 adds " and ". With two, i = 1 is already
        // the last, so only " and " appears. An empty list gives an empty string.
        if (i > 0) text += i + 1 == options.size() ? " and " : ", ";
        text += OptionName(options[i]);
    }
    return text;
}

std::string RoomText(const IdentityResult& result, uint64_t limit) {
    // The reason is chosen in this order: the next section's position wins. Next comes the fixed
    // settings offset, when that is the limit in force. Otherwise the general cap on a stub's size
    // is named.
    return result.limitedByNextSection ? "the stub's next section follows them in memory"
           : limit == kFixedSettingsOffset
               ? "byte " + std::to_string(limit) + " is where the settings block starts"
               : "a stub takes at most " + std::to_string(limit) + " bytes";
}

bool ReadIcon(const std::u16string& path, std::vector<IconImage>& images, Terminal& terminal) {
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    if (!ReadNamedFile(path, "an icon file", kMaxIconFile, bytes, size, terminal)) return false;
    // A file over kMaxIconFile is refused here, with its size in the message, before it is parsed
    // as an icon.
    if (size > kMaxIconFile) {
        terminal.Message(Shown(path) + ": not an icon file: " + std::to_string(size) + " bytes is far more " +
                         "than an icon's images take");
        return false;
    }
    // ReadIconFile fills `images`, which are the icon's images that WriteIdentity later indexes
    // through result.dropped.
    IconFileResult result = ReadIconFile(bytes, images);
    if (result.problem != IconProblem::kNone) {
        terminal.Message(Shown(path) + ": " + IconProblemText(result));
        return false;
    }
    return true;
}

std::u16string BaseName(const std::u16string& path) {
    // Either separator ends the directory part, so "a\\b/c.exe" gives "c.exe". A path ending in a
    // separator gives an empty name.
    size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IdentityWanted(const BuildInput& input) { return input.version.Wanted() || !input.icon.empty(); }

bool WriteIdentity(const BuildInput& input, const std::u16string& stubPath, std::vector<uint8_t>& stub,
                   Terminal& terminal) {
    StubIdentity identity;
    identity.version = input.version;
    if (!input.icon.empty() && !ReadIcon(input.icon, identity.icon, terminal)) return false;
    // The name the program was built as, which Explorer shows when it has
    // been renamed since.
    if (identity.version.Wanted()) identity.version.originalFilename = BaseName(input.output);

    // A stub with a setup record has its settings block wherever it ends;
    // one without must still end before the fixed place of the block.
    size_t recordAt = 0;
    uint64_t limit = StubRecordAt(stub, recordAt) ? kMaxStubBytes : kFixedSettingsOffset;
    IdentityResult result = ApplyStubIdentity(stub, identity, limit);
    if (result.problem == IdentityProblem::kImage) {
        terminal.Message(Shown(stubPath) + ": cannot take a version resource or an icon: " +
                         PeProblemText(result.image));
        return false;
    }
    // Names what was asked for. When the icon list is not empty and no version is wanted, the last
    // branch says "the icon".
    std::string what = identity.version.Wanted() && !identity.icon.empty() ? "the version resource and the icon"
                       : identity.icon.empty()                               ? "the version resource"
                                                                             : "the icon";
    if (result.problem == IdentityProblem::kNoRoom) {
        // Suppose needed is 5000 and room is 4096. The message then reads "take 5000 bytes, 904
        // more than the 4096 that fit", followed by the reason for the limit.
        std::string text = Shown(input.output) + ": not written: with " + what + " the stub's resources take " +
                           std::to_string(result.needed) + " bytes, " +
                           std::to_string(result.needed - result.room) + " more than the " +
                           std::to_string(result.room) + " that fit (" + RoomText(result, limit) + ")";
        // With more than one image, the shortfall remains even when only the smallest image is
        // kept, so the message says so.
        if (identity.icon.size() > 1) text += ", even with the icon's smallest image alone";
        text += "; leave out " + Listed(result.drop);
        terminal.Message(text);
        return false;
    }
    // Each entry of `dropped` indexes identity.icon. A dropped image only draws a warning, and the
    // build goes on with the images that fit.
    for (size_t i : result.dropped) {
        terminal.Warning(Shown(input.icon) + ": left out the " + ImageText(identity.icon[i]) +
                         ": no room for it (" + RoomText(result, limit) + ")");
    }
    // The caller's stub takes the rewritten bytes only here, once no refusal has returned false.
    stub.swap(result.stub);
    return true;
}
