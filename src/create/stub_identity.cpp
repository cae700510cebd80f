/*
 * Rewrites a PE stub's resource section so that it carries version texts and an icon, within the
 * room the section may grow to. Prepare parses the image and checks that the resource section can
 * be replaced whole. Compose copies the parsed tree, applies PutVersion and PutIcon, drops empty
 * types and serialises the tree. ApplyStubIdentity keeps as many icon images as fit, the most
 * useful first. When nothing fits, it tries every subset of the given options to leave out and
 * reports the smallest subset that fits.
 */
#include "create/stub_identity.h"

#include <algorithm>
#include <cstdlib>

#include "create/le_bytes.h"
#include "create/resource_tree.h"

namespace {

const uint16_t kIconResource = 3;        // RT_ICON
const uint16_t kIconGroupResource = 14;  // RT_GROUP_ICON
const uint16_t kVersionResource = 16;    // RT_VERSION
// One bit per IdentityOption that Given handles, so the search in ApplyStubIdentity walks 2^6 = 64
// masks.
const size_t kOptionCount = 6;

// The stub's resources and what may be changed in them.
struct Editable {
    PeImage image;
    // Index into image.sections of the section that holds the resource directory.
    size_t section = 0;
    ResourceTree tree;
    // How large the rewritten section may become; every composed size is compared with room.bytes.
    SectionRoom room;
};

PeProblem Prepare(const std::vector<uint8_t>& stub, uint64_t limit, Editable& e) {
    PeProblem problem = e.image.Parse(stub);
    if (problem != PeProblem::kNone) return problem;
    // A certificate table of any size means the image is signed, and the edit is refused.
    if (e.image.Directory(kPeCertificateTable).size != 0) return PeProblem::kSigned;
    PeDirectoryEntry resources = e.image.Directory(kPeResourceDirectory);
    if (resources.address == 0 || resources.size == 0) return PeProblem::kNoResources;
    int section = e.image.SectionHolding(resources.address);
    if (section < 0) return PeProblem::kDamagedResources;
    e.section = static_cast<size_t>(section);
    const PeSection& s = e.image.sections[e.section];
    // The section is rewritten whole: it must hold the resources and
    // nothing that anything else points at.
    if (resources.address != s.virtualAddress || s.rawSize == 0) return PeProblem::kSharedResources;
    // The resource entry and the certificate entry are skipped, the latter being known empty by
    // now. Any other non-empty directory that lands in this section means something else points
    // into it.
    for (uint32_t i = 0; i < e.image.directories.size(); ++i) {
        PeDirectoryEntry other = e.image.directories[i];
        if (i == kPeResourceDirectory || i == kPeCertificateTable || other.size == 0) continue;
        if (e.image.SectionHolding(other.address) == section) return PeProblem::kSharedResources;
    }
    // The section may be no larger than the directory rounded up to 16. A directory of size 0x1234
    // allows a virtual size of at most 0x1240.
    if (s.virtualSize > AlignUp(resources.size, 16)) return PeProblem::kSharedResources;
    std::vector<uint8_t> bytes(stub.begin() + s.rawOffset, stub.begin() + s.rawOffset + s.rawSize);
    // The tree is parsed with the section's virtual address, so that the offsets inside it resolve
    // within these bytes.
    if (!ParseResourceTree(bytes, s.virtualAddress, e.tree)) return PeProblem::kDamagedResources;
    e.room = RoomForSection(e.image, e.section, stub.size(), limit);
    return PeProblem::kNone;
}

void DropEmptyTypes(ResourceTree& tree) {
    tree.types.erase(std::remove_if(tree.types.begin(), tree.types.end(),
                                    [](const ResourceType& type) { return type.names.empty(); }),
                     tree.types.end());
}

void PutVersion(ResourceTree& tree, const VersionTexts& texts, size_t& tooLarge) {
    // The first existing version entry keeps its key and, when that is numeric, its language.
    // Otherwise the entry uses ID 1 and the tree's first language.
    ResourceType* existing = tree.FindType(kVersionResource);
    uint16_t language = tree.FirstLanguage();
    ResourceKey key = ResourceKey::Id(1);
    if (existing && !existing->names.empty()) {
        key = existing->names[0].key;
        const std::vector<ResourceData>& old = existing->names[0].languages;
        if (!old.empty() && !old[0].language.named) language = old[0].language.id;
    }
    size_t size = 0;
    ResourceData data;
    data.language = ResourceKey::Id(language);
    data.bytes = EncodeVersionResource(texts, language, size);
    // Too long for its own length fields: counted, so that the caller can
    // say by how much it is over.
    if (data.bytes.empty()) tooLarge += size;
    ResourceType& type = tree.TypeFor(kVersionResource);
    // Every earlier version name goes, so exactly one version entry remains.
    type.names.clear();
    ResourceName& name = NameFor(type, key);
    name.languages.push_back(std::move(data));
}

// Replaces the first icon group (the one Explorer shows) and the icons
// only it uses.
void PutIcon(ResourceTree& tree, const std::vector<const IconImage*>& images) {
    ResourceType& groups = tree.TypeFor(kIconGroupResource);
    ResourceKey groupKey = groups.names.empty() ? ResourceKey::Id(1) : groups.names[0].key;
    uint16_t language = tree.FirstLanguage();
    std::vector<uint16_t> unused;
    std::vector<uint16_t> used;
    // IDs listed by the first group go into unused and those of later groups into used. An icon is
    // removed only when the first group lists it and no other group does. The first group's first
    // numeric language becomes the language of the new data.
    for (size_t n = 0; n < groups.names.size(); ++n) {
        for (const ResourceData& data : groups.names[n].languages) {
            std::vector<uint16_t> ids = IconGroupIds(data.bytes);
            (n == 0 ? unused : used).insert((n == 0 ? unused : used).end(), ids.begin(), ids.end());
        }
        if (n == 0 && !groups.names[0].languages.empty() && !groups.names[0].languages[0].language.named) {
            language = groups.names[0].languages[0].language.id;
        }
    }
    ResourceType& icons = tree.TypeFor(kIconResource);
    icons.names.erase(std::remove_if(icons.names.begin(), icons.names.end(),
                                     [&](const ResourceName& name) {
                                         return !name.key.named &&
                                                std::count(unused.begin(), unused.end(), name.key.id) != 0 &&
                                                std::count(used.begin(), used.end(), name.key.id) == 0;
                                     }),
                      icons.names.end());
    std::vector<uint16_t> ids;
    // New icons take the lowest numeric IDs that no remaining icon holds. With 1 and 3 kept, three
    // images get 2, 4 and 5.
    uint16_t candidate = 1;
    for (const IconImage* image : images) {
        auto taken = [&](uint16_t id) {
            for (const ResourceName& name : icons.names) {
                if (!name.key.named && name.key.id == id) return true;
            }
            return false;
        };
        while (taken(candidate)) ++candidate;
        ResourceData data;
        data.language = ResourceKey::Id(language);
        data.bytes = image->bytes;
        NameFor(icons, ResourceKey::Id(candidate)).languages.push_back(std::move(data));
        ids.push_back(candidate);
    }
    ResourceData group;
    group.language = ResourceKey::Id(language);
    group.bytes = IconGroup(images, ids);
    // Looked up again because the earlier TypeFor for icons can add to tree.types, which may move
    // the groups reference.
    ResourceType& groupsAgain = tree.TypeFor(kIconGroupResource);
    ResourceName& name = NameFor(groupsAgain, groupKey);
    // The group keeps its key, but all its languages are replaced by one.
    name.languages.clear();
    name.languages.push_back(std::move(group));
}

// The texts without the options in `leftOut` (bits by IdentityOption).
VersionTexts Without(const VersionTexts& texts, unsigned leftOut) {
    VersionTexts t = texts;
    // Bit n of leftOut stands for IdentityOption n. The icon bit is ignored here; callers drop the
    // images themselves.
    auto out = [&](IdentityOption option) { return (leftOut >> static_cast<unsigned>(option)) & 1; };
    if (out(IdentityOption::kProductName)) t.productName.clear();
    if (out(IdentityOption::kProductVersion)) t.hasVersion = false;
    if (out(IdentityOption::kCompany)) t.company.clear();
    if (out(IdentityOption::kDescription)) t.description.clear();
    if (out(IdentityOption::kCopyright)) t.copyright.clear();
    return t;
}

// The new section's contents; `size` counts what would not fit in a length
// field too.
std::vector<uint8_t> Compose(const Editable& e, const VersionTexts& texts, const std::vector<const IconImage*>& images,
                             size_t& size) {
    // Works on a copy of e.tree, so e stays unchanged across every trial.
    ResourceTree tree = e.tree;
    size_t tooLarge = 0;
    if (texts.Wanted()) PutVersion(tree, texts, tooLarge);
    if (!images.empty()) PutIcon(tree, images);
    // Removes types whose names were all erased, such as an icon type emptied by PutIcon.
    DropEmptyTypes(tree);
    std::vector<uint8_t> bytes = WriteResourceTree(tree, e.image.sections[e.section].virtualAddress);
    // Adds any version overflow, so a too-long text can never pass as fitting.
    size = bytes.size() + tooLarge;
    return bytes;
}

// Only options that are given can be left out in the search below.
bool Given(const StubIdentity& identity, IdentityOption option) {
    const VersionTexts& t = identity.version;
    switch (option) {
    case IdentityOption::kProductName: return !t.productName.empty();
    case IdentityOption::kProductVersion: return t.hasVersion;
    case IdentityOption::kCompany: return !t.company.empty();
    case IdentityOption::kDescription: return !t.description.empty();
    case IdentityOption::kCopyright: return !t.copyright.empty();
    case IdentityOption::kIcon: return !identity.icon.empty();
    }
    return false;
}

// Which images matter most: the sizes Windows shows files at (32, 16, 48,
// then the large one), then more colours, then fewer bytes.
std::vector<size_t> ByUsefulness(const std::vector<IconImage>& icon) {
    // Sides other than 32, 16, 48 and 256 rank by their distance from 32: 24 ranks 4 + 8 = 12 and
    // 64 ranks 4 + 32 = 36.
    auto rank = [](const IconImage& image) {
        uint32_t side = std::max(image.width, image.height);
        switch (side) {
        case 32: return 0;
        case 16: return 1;
        case 48: return 2;
        case 256: return 3;
        default: return 4 + std::abs(static_cast<int>(side) - 32);
        }
    };
    std::vector<size_t> order(icon.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const IconImage& x = icon[a];
        const IconImage& y = icon[b];
        if (rank(x) != rank(y)) return rank(x) < rank(y);
        // Within a rank, more bits per pixel (bitCount times planes) comes first, then fewer
        // bytes. stable_sort keeps file order when all three tie.
        if (x.bitCount * x.planes != y.bitCount * y.planes) return x.bitCount * x.planes > y.bitCount * y.planes;
        return x.bytes.size() < y.bytes.size();
    });
    return order;
}

std::vector<const IconImage*> Images(const std::vector<IconImage>& icon, std::vector<size_t> chosen) {
    // Sorts the indexes so that the images keep the icon's own order, whatever order they were
    // chosen in.
    std::sort(chosen.begin(), chosen.end());
    std::vector<const IconImage*> images;
    for (size_t i : chosen) images.push_back(&icon[i]);
    return images;
}

}  // namespace

IdentityResult ApplyStubIdentity(const std::vector<uint8_t>& stub, const StubIdentity& identity, uint64_t limit) {
    IdentityResult result;
    Editable e;
    result.image = Prepare(stub, limit, e);
    if (result.image != PeProblem::kNone) {
        result.problem = IdentityProblem::kImage;
        return result;
    }
    result.room = e.room.bytes;
    result.limitedByNextSection = e.room.limitedByNextSection;

    size_t size = 0;
    std::vector<uint8_t> contents;
    std::vector<size_t> chosen;
    // With no icon, one Compose of the texts decides.
    if (identity.icon.empty()) {
        contents = Compose(e, identity.version, {}, size);
    } else {
        // Every image that still fits, the most useful first.
        for (size_t i : ByUsefulness(identity.icon)) {
            // Each image is tried on top of those kept so far and stays only if the whole section
            // still fits. A smaller image can still fit after a larger one was refused.
            std::vector<size_t> trial = chosen;
            trial.push_back(i);
            size_t trialSize = 0;
            std::vector<uint8_t> bytes = Compose(e, identity.version, Images(identity.icon, trial), trialSize);
            if (trialSize <= result.room) {
                chosen = trial;
                contents = std::move(bytes);
                size = trialSize;
            }
        }
    }
    // Succeeds when no icon was asked for and the texts fit, or when at least one image fit.
    // dropped lists the indexes of the images that were not kept.
    if ((identity.icon.empty() || !chosen.empty()) && size <= result.room) {
        result.needed = size;
        std::sort(chosen.begin(), chosen.end());
        result.kept = chosen;
        for (size_t i = 0; i < identity.icon.size(); ++i) {
            if (!std::binary_search(chosen.begin(), chosen.end(), i)) result.dropped.push_back(i);
        }
        result.stub = ReplaceSectionContents(stub, e.image, e.section, kPeResourceDirectory, contents);
        return result;
    }

    // It does not fit even with the icon's smallest image: find the fewest
    // options to leave out (keeping the most of the rest).
    result.problem = IdentityProblem::kNoRoom;
    // The icon's smallest image by byte count stands in for the whole icon in the search.
    std::vector<const IconImage*> smallest;
    if (!identity.icon.empty()) {
        smallest.push_back(&*std::min_element(identity.icon.begin(), identity.icon.end(),
                                              [](const IconImage& a, const IconImage& b) {
                                                  return a.bytes.size() < b.bytes.size();
                                              }));
    }
    unsigned given = 0;
    for (size_t o = 0; o < kOptionCount; ++o) {
        if (Given(identity, static_cast<IdentityOption>(o))) given |= 1u << o;
    }
    int best = -1;
    size_t bestCount = kOptionCount + 1, bestSize = 0;
    for (unsigned leftOut = 0; leftOut < (1u << kOptionCount); ++leftOut) {
        if ((leftOut & ~given) != 0) continue;
        size_t trialSize = 0;
        bool iconOut = (leftOut >> static_cast<unsigned>(IdentityOption::kIcon)) & 1;
        VersionTexts texts = Without(identity.version, leftOut);
        // With nothing left to write the size is 0, which fits any room.
        if (!texts.Wanted() && (iconOut || smallest.empty())) {
            trialSize = 0;  // nothing left to write: the stub as it is
        } else {
            Compose(e, texts, iconOut ? std::vector<const IconImage*>() : smallest, trialSize);
        }
        // needed is the size with nothing left out, which the caller can compare with room.
        if (leftOut == 0) result.needed = trialSize;
        // The number of options this mask leaves out.
        size_t count = static_cast<size_t>(__builtin_popcount(leftOut));
        if (trialSize <= result.room && (count < bestCount || (count == bestCount && trialSize > bestSize))) {
            best = static_cast<int>(leftOut);
            bestCount = count;
            bestSize = trialSize;
        }
    }
    // When no mask fits, best stays -1 and drop stays empty.
    for (size_t o = 0; o < kOptionCount && best >= 0; ++o) {
        if ((static_cast<unsigned>(best) >> o) & 1) result.drop.push_back(static_cast<IdentityOption>(o));
    }
    return result;
}
