// A setup program's identity, which `build` writes into the stub's
// resources: a version resource with the product's name, version,
// publisher, description and copyright, and the product's icon. The
// resource section is rewritten and the headers follow it; the result must
// still end before the settings block.
#pragma once

#include <cstdint>
#include <vector>

#include "create/icon_file.h"
#include "create/pe_image.h"
#include "create/version_resource.h"

// What a user may leave out to make the identity fit.
enum class IdentityOption : uint8_t { kProductName, kProductVersion, kCompany, kDescription, kCopyright, kIcon };

struct StubIdentity {
    VersionTexts version;         // OriginalFilename is always written with the rest
    std::vector<IconImage> icon;  // empty: the stub keeps its icon
    bool Wanted() const { return version.Wanted() || !icon.empty(); }
};

enum class IdentityProblem : uint8_t {
    kNone,
    kImage,   // the stub cannot be rewritten: `image` says why
    kNoRoom,  // the resources would not fit: `needed`, `room`, `drop`
};

struct IdentityResult {
    IdentityProblem problem = IdentityProblem::kNone;
    PeProblem image = PeProblem::kNone;
    std::vector<uint8_t> stub;   // the rewritten stub
    std::vector<size_t> kept;    // the icon's images that went in, by their place in the file
    std::vector<size_t> dropped; // and those that did not fit
    uint64_t needed = 0;         // bytes of the new resource section (for kNoRoom: with the icon's
                                 // smallest image)
    uint64_t room = 0;           // bytes it may take
    bool limitedByNextSection = false;  // the room ends at the next section in memory, not at the limit
    std::vector<IdentityOption> drop;   // kNoRoom: the fewest options to leave out so that it fits
};

// The stub with the identity written in, ending at or before `limit` (the
// settings block's offset). The icon's images go in by usefulness (32, 16,
// 48 and 256 pixels first, more colours first) as long as they fit.
IdentityResult ApplyStubIdentity(const std::vector<uint8_t>& stub, const StubIdentity& identity, uint64_t limit);
