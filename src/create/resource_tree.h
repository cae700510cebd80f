// A program's resources as a tree of three levels, type, name and
// language, read from the resource section and written back to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A directory entry's key: a number, or a name (which sorts before numbers).
struct ResourceKey {
    bool named = false;
    uint16_t id = 0;
    std::u16string name;

    static ResourceKey Id(uint16_t id) {
        ResourceKey key;
        key.id = id;
        return key;
    }
    bool operator==(const ResourceKey& other) const {
        return named == other.named && (named ? name == other.name : id == other.id);
    }
};

struct ResourceData {
    ResourceKey language;
    uint32_t codePage = 0;
    std::vector<uint8_t> bytes;
};

struct ResourceName {
    ResourceKey key;
    std::vector<ResourceData> languages;
};

struct ResourceType {
    ResourceKey key;
    std::vector<ResourceName> names;
};

// The directory tables' own fields are kept for the root only (compilers
// leave them zero or stamp the root).
struct ResourceTree {
    uint32_t characteristics = 0;
    uint32_t timeDateStamp = 0;
    uint16_t majorVersion = 0;
    uint16_t minorVersion = 0;
    std::vector<ResourceType> types;

    ResourceType* FindType(uint16_t id);
    // The type, made (in its place among the others) when missing.
    ResourceType& TypeFor(uint16_t id);
    // The first language found anywhere, for new resources to match; 0 when
    // there is none.
    uint16_t FirstLanguage() const;
};

// Numbered entries in ascending order behind the named ones, as the system
// looks them up; the entry for `key` is made there when missing.
ResourceName& NameFor(ResourceType& type, const ResourceKey& key);

// Reads the tree from the resource section's bytes, which the image maps at
// `sectionRva`. False when it points outside them, is cut short, has more
// than a few thousand leaves, or leaves are not at the third level.
bool ParseResourceTree(const std::vector<uint8_t>& section, uint32_t sectionRva, ResourceTree& tree);

// The section's bytes for the tree at `sectionRva`: the directory tables,
// then the data entries, the names and the data, each item on a four-byte
// boundary (what the structures inside resources need).
std::vector<uint8_t> WriteResourceTree(const ResourceTree& tree, uint32_t sectionRva);
