/*
 * Reads a PE resource section into a ResourceTree of types, names and languages, and writes such a
 * tree back as a section's bytes. TreeReader walks the three table levels by offset within the
 * section, checks bounds before each read, and copies each leaf's data out by RVA so the parsed
 * tree owns its bytes. TypeFor and NameFor place new entries where InsertAt finds them, named keys
 * first and numbers ascending; WriteResourceTree emits entries in vector order, so that order
 * reaches the file. Writing first sizes all tables to learn where data entries and names start,
 * then emits tables, data entries, names and four-byte-aligned data.
 */
#include "create/resource_tree.h"

#include "create/le_bytes.h"

namespace {

// The same top bit means a subtable in an entry's target and a name offset in its key.
const uint32_t kSubdirectory = 0x80000000u;
const uint32_t kNamedEntry = 0x80000000u;
const size_t kTableHeader = 16;
const size_t kEntrySize = 8;
const size_t kDataEntrySize = 16;
// A stub has a handful of resources; a tree of many more is no stub's, and
// shared subtables could otherwise multiply the work.
const size_t kMaxLeaves = 4096;

class TreeReader {
public:
    TreeReader(const std::vector<uint8_t>& section, uint32_t rva) : s_(section), rva_(rva) {}

    // The named entries precede the numbered ones, and the table fails when its header or any of
    // its entries would run past the section.
    bool Table(uint32_t at, uint32_t& entries, uint32_t& named) {
        if (static_cast<uint64_t>(at) + kTableHeader > s_.size()) return false;
        named = Le16At(s_, at + 12);
        entries = named + Le16At(s_, at + 14);
        return static_cast<uint64_t>(at) + kTableHeader + kEntrySize * entries <= s_.size();
    }

    bool Key(uint32_t field, ResourceKey& key) {
        // Without the top bit, the low 16 bits are the id. With it, the rest is the section offset
        // of a string whose 16-bit length counts UTF-16 units, not bytes.
        if (!(field & kNamedEntry)) {
            key = ResourceKey::Id(static_cast<uint16_t>(field));
            return true;
        }
        uint32_t at = field & ~kNamedEntry;
        if (static_cast<uint64_t>(at) + 2 > s_.size()) return false;
        uint32_t length = Le16At(s_, at);
        if (static_cast<uint64_t>(at) + 2 + 2ull * length > s_.size()) return false;
        key.named = true;
        key.name.clear();
        for (uint32_t i = 0; i < length; ++i) key.name.push_back(static_cast<char16_t>(Le16At(s_, at + 2 + 2 * i)));
        return true;
    }

    // One entry of a table at `at`: its key and where it points.
    bool Entry(uint32_t table, uint32_t index, ResourceKey& key, uint32_t& target) {
        // Callers pass only indexes that Table counted, so both fields are in bounds.
        size_t at = table + kTableHeader + kEntrySize * index;
        target = Le32At(s_, at + 4);
        return Key(Le32At(s_, at), key);
    }

    bool Data(uint32_t at, ResourceData& data) {
        // A subtable at the language level would be a fourth level, which is rejected.
        if (at & kSubdirectory) return false;
        if (static_cast<uint64_t>(at) + kDataEntrySize > s_.size()) return false;
        uint32_t rva = Le32At(s_, at);
        uint32_t size = Le32At(s_, at + 4);
        data.codePage = Le32At(s_, at + 8);
        // The leaf's RVA becomes a section offset: with rva_ 0x5000, data at 0x5230 of 0x10 bytes
        // is copied from offsets 0x230 to 0x240.
        if (rva < rva_ || static_cast<uint64_t>(rva - rva_) + size > s_.size()) return false;
        data.bytes.assign(s_.begin() + (rva - rva_), s_.begin() + (rva - rva_) + size);
        // Leaves are counted across the whole reader, so a table reached from many entries counts
        // each time it is read.
        return ++leaves_ <= kMaxLeaves;
    }

private:
    // This is a reference, so the section vector must outlive the reader.
    const std::vector<uint8_t>& s_;
    uint32_t rva_;
    size_t leaves_ = 0;
};

size_t TableSize(size_t entries) { return kTableHeader + kEntrySize * entries; }

void PutTableHeader(std::vector<uint8_t>& out, const ResourceTree* root, size_t named, size_t ids) {
    // Only the root keeps its own fields. Every other table header is written with zeros before
    // its two entry counts.
    AppendLe32(out, root ? root->characteristics : 0);
    AppendLe32(out, root ? root->timeDateStamp : 0);
    AppendLe16(out, root ? root->majorVersion : 0);
    AppendLe16(out, root ? root->minorVersion : 0);
    AppendLe16(out, static_cast<uint32_t>(named));
    AppendLe16(out, static_cast<uint32_t>(ids));
}

// A leaf's key is its language; types and names have a key member.
bool Named(const ResourceData& data) { return data.language.named; }
template <typename Item>
bool Named(const Item& item) {
    return item.key.named;
}

template <typename Items>
size_t NamedCount(const Items& items) {
    size_t named = 0;
    for (const auto& item : items) named += Named(item) ? 1 : 0;
    return named;
}

// Keys by name are written after the data entries; each is found again by
// its place in this list.
class NameStrings {
public:
    explicit NameStrings(size_t start) : at_(start) {}
    // Each call with a name appends that name again, even when it was written before. The returned
    // offset counts from the section start, because at_ begins where the names will go.
    uint32_t Field(const ResourceKey& key) {
        if (!key.named) return key.id;
        uint32_t offset = static_cast<uint32_t>(at_);
        AppendLe16(bytes_, static_cast<uint32_t>(key.name.size()));
        AppendUtf16(bytes_, key.name);
        at_ += 2 + 2 * key.name.size();
        return offset | kNamedEntry;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    size_t at_;
    std::vector<uint8_t> bytes_;
};

template <typename Items>
bool InsertAt(const Items& items, const ResourceKey& key, size_t& at) {
    // Returns false with at on the matching entry; otherwise at is the insertion point. A new name
    // stops at the first numbered entry, so names keep their insertion order. Inserting id 5 among
    // ids 3 and 7 gives at = 1.
    for (at = 0; at < items.size(); ++at) {
        if (items[at].key == key) return false;
        // Names come first; numbers go in ascending order behind them.
        if (!key.named && !items[at].key.named && items[at].key.id > key.id) break;
        if (key.named && !items[at].key.named) break;
    }
    return true;
}

}  // namespace

ResourceType* ResourceTree::FindType(uint16_t id) {
    for (ResourceType& type : types) {
        // Only numbered types can match.
        if (type.key == ResourceKey::Id(id)) return &type;
    }
    return nullptr;
}

ResourceType& ResourceTree::TypeFor(uint16_t id) {
    size_t at = 0;
    if (InsertAt(types, ResourceKey::Id(id), at)) {
        ResourceType type;
        type.key = ResourceKey::Id(id);
        types.insert(types.begin() + static_cast<std::ptrdiff_t>(at), type);
    }
    // In both cases at indexes the wanted type: the existing one, or the one just inserted there.
    return types[at];
}

uint16_t ResourceTree::FirstLanguage() const {
    for (const ResourceType& type : types) {
        for (const ResourceName& name : type.names) {
            for (const ResourceData& data : name.languages) {
                // Named languages are skipped; the search goes types, then names, then languages,
                // in stored order.
                if (!data.language.named) return data.language.id;
            }
        }
    }
    return 0;
}

ResourceName& NameFor(ResourceType& type, const ResourceKey& key) {
    size_t at = 0;
    if (InsertAt(type.names, key, at)) {
        ResourceName name;
        name.key = key;
        type.names.insert(type.names.begin() + static_cast<std::ptrdiff_t>(at), name);
    }
    return type.names[at];
}

bool ParseResourceTree(const std::vector<uint8_t>& section, uint32_t sectionRva, ResourceTree& tree) {
    TreeReader reader(section, sectionRva);
    uint32_t typeCount = 0, named = 0;
    if (!reader.Table(0, typeCount, named)) return false;
    // The tree is reset only once the root table passes its check. A failure after this point
    // leaves it partly filled.
    tree = ResourceTree();
    tree.characteristics = Le32At(section, 0);
    tree.timeDateStamp = Le32At(section, 4);
    tree.majorVersion = Le16At(section, 8);
    tree.minorVersion = Le16At(section, 10);
    for (uint32_t t = 0; t < typeCount; ++t) {
        ResourceType type;
        uint32_t typeTable = 0, nameCount = 0;
        // Type and name entries must point at subtables; clearing the bit gives the table's
        // offset.
        if (!reader.Entry(0, t, type.key, typeTable) || !(typeTable & kSubdirectory)) return false;
        typeTable &= ~kSubdirectory;
        if (!reader.Table(typeTable, nameCount, named)) return false;
        for (uint32_t n = 0; n < nameCount; ++n) {
            ResourceName name;
            uint32_t nameTable = 0, languageCount = 0;
            if (!reader.Entry(typeTable, n, name.key, nameTable) || !(nameTable & kSubdirectory)) return false;
            nameTable &= ~kSubdirectory;
            if (!reader.Table(nameTable, languageCount, named)) return false;
            for (uint32_t l = 0; l < languageCount; ++l) {
                ResourceData data;
                uint32_t dataEntry = 0;
                if (!reader.Entry(nameTable, l, data.language, dataEntry) || !reader.Data(dataEntry, data)) {
                    return false;
                }
                name.languages.push_back(std::move(data));
            }
            type.names.push_back(std::move(name));
        }
        tree.types.push_back(std::move(type));
    }
    return true;
}

std::vector<uint8_t> WriteResourceTree(const ResourceTree& tree, uint32_t sectionRva) {
    // Where everything goes: the tables level by level, then the data entries.
    size_t tables = TableSize(tree.types.size());
    size_t leaves = 0;
    for (const ResourceType& type : tree.types) {
        tables += TableSize(type.names.size());
        for (const ResourceName& name : type.names) {
            tables += TableSize(name.languages.size());
            leaves += name.languages.size();
        }
    }
    // Tables are multiples of eight bytes long, so the data entries start aligned.
    const size_t dataEntries = tables;
    NameStrings strings(dataEntries + kDataEntrySize * leaves);

    std::vector<uint8_t> out;
    PutTableHeader(out, &tree, NamedCount(tree.types), tree.types.size() - NamedCount(tree.types));
    // nextTable advances in the same order the loops below write the tables: type tables right
    // after the root, then all language tables.
    size_t nextTable = TableSize(tree.types.size());
    for (const ResourceType& type : tree.types) {
        AppendLe32(out, strings.Field(type.key));
        AppendLe32(out, static_cast<uint32_t>(nextTable) | kSubdirectory);
        nextTable += TableSize(type.names.size());
    }
    for (const ResourceType& type : tree.types) {
        PutTableHeader(out, nullptr, NamedCount(type.names), type.names.size() - NamedCount(type.names));
        for (const ResourceName& name : type.names) {
            AppendLe32(out, strings.Field(name.key));
            AppendLe32(out, static_cast<uint32_t>(nextTable) | kSubdirectory);
            nextTable += TableSize(name.languages.size());
        }
    }
    size_t nextEntry = dataEntries;
    for (const ResourceType& type : tree.types) {
        for (const ResourceName& name : type.names) {
            PutTableHeader(out, nullptr, NamedCount(name.languages), name.languages.size() - NamedCount(name.languages));
            for (const ResourceData& data : name.languages) {
                AppendLe32(out, strings.Field(data.language));
                // Language entries point at data entries, so the subtable bit stays clear.
                AppendLe32(out, static_cast<uint32_t>(nextEntry));
                nextEntry += kDataEntrySize;
            }
        }
    }

    // Data starts after the names, rounded up to four. In the example above, with no names, 5
    // bytes go at 88 and the next data at 96. These positions must match the padding written
    // below.
    size_t dataAt = AlignUp(dataEntries + kDataEntrySize * leaves + strings.bytes().size(), 4);
    for (const ResourceType& type : tree.types) {
        for (const ResourceName& name : type.names) {
            for (const ResourceData& data : name.languages) {
                AppendLe32(out, static_cast<uint32_t>(sectionRva + dataAt));
                AppendLe32(out, static_cast<uint32_t>(data.bytes.size()));
                AppendLe32(out, data.codePage);
                // The data entry's last field is reserved and written as zero.
                AppendLe32(out, 0);
                dataAt = AlignUp(dataAt + data.bytes.size(), 4);
            }
        }
    }
    out.insert(out.end(), strings.bytes().begin(), strings.bytes().end());
    for (const ResourceType& type : tree.types) {
        for (const ResourceName& name : type.names) {
            for (const ResourceData& data : name.languages) {
                // By now out has reached the end of the names, so padding here lands each item
                // where the data entries above say it is.
                PadTo(out, 4);
                out.insert(out.end(), data.bytes.begin(), data.bytes.end());
            }
        }
    }
    return out;
}
