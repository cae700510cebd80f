// Archives we write, read back. Input: a settings byte (method and
// threads), an effort byte, a byte choosing the in-memory limit, then
// entries, each a flags byte (bit 0: folder), a name length byte, the name
// as UTF-8 (undecodable bytes, backslashes and U+FFFF become 'x'; empty
// levels collapse) and, for files, a 16-bit length and the data. Property:
// the archive holds every entry in order with its name, kind, time, size
// and CRC, and every file decodes to its bytes.
#include <memory>
#include <set>

#include "create/archive_writer.h"
#include "base/utf8_text.h"
#include "fuzz_common.h"
#include "lha/decoder.h"
#include "lha/header.h"

namespace {

// Feeds an entry's bytes to the writer through a MemorySource that points into the vector, so the
// vector must outlive the reads. ReadError always reports 0.
class MemoryData final : public EntryData {
public:
    MemoryData(const std::vector<uint8_t>& bytes) : source_(bytes.data(), bytes.size()) {}
    int32_t Read(uint8_t* into, uint32_t count) override { return source_.Read(into, count); }
    uint32_t ReadError() const override { return 0; }

private:
    MemorySource source_;
};

// Open hands entry index's bytes from contents and leaves its second argument untouched.
class MemoryOpener final : public EntryOpener {
public:
    explicit MemoryOpener(const std::vector<std::vector<uint8_t>>& data) : data_(data) {}
    std::unique_ptr<EntryData> Open(size_t index, uint32_t&) override {
        return std::unique_ptr<EntryData>(new MemoryData(data_[index]));
    }

private:
    const std::vector<std::vector<uint8_t>>& data_;
};

// Valid surrogate pairs are copied whole. Lone surrogates, backslashes, U+FFFF and NUL become 'x',
// and leading or repeated slashes are dropped: "/a//b\/" becomes "a/bx".
std::u16string CleanName(const uint8_t* bytes, size_t length) {
    std::u16string units = Utf8ToUtf16(reinterpret_cast<const char*>(bytes), length);
    std::u16string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                    units[i + 1] <= 0xDFFF;
        if (pair) {
            out += u;
            out += units[++i];
            continue;
        }
        if ((u >= 0xD800 && u <= 0xDFFF) || u == u'\\' || u == 0xFFFF || u == 0) u = u'x';
        if (u == u'/' && (out.empty() || out.back() == u'/')) continue;
        out += u;
    }
    while (!out.empty() && out.back() == u'/') out.pop_back();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const uint8_t kWindows[] = {0, 13, 15, 16};
    ArchiveWriterSettings settings;
    settings.windowBits = kWindows[data[0] & 3];
    // Bit 2 chooses one or two threads.
    settings.threads = 1 + ((data[0] >> 2) & 1);
    settings.effort = static_cast<uint8_t>(1 + data[1] % 9);
    // The limit runs from 16 bytes (16<<0) to 512 KiB (16<<15), and the pending budget is four
    // times it.
    settings.inMemoryLimit = 16u << (data[2] % 16);
    settings.pendingBudget = 4 * settings.inMemoryLimit;

    std::vector<WriterEntry> entries;
    std::vector<std::vector<uint8_t>> contents;
    std::set<std::u16string> names;
    size_t at = 3;
    // Parsing stops at 64 entries, or when a record's flags and length bytes no longer fit.
    while (at + 2 <= size && entries.size() < 64) {
        bool folder = data[at] & 1;
        size_t nameLength = data[at + 1];
        at += 2;
        if (at + nameLength > size) break;
        std::u16string name = CleanName(data + at, nameLength);
        at += nameLength;
        std::vector<uint8_t> bytes;
        if (!folder) {
            if (at + 2 > size) break;
            // The 16-bit little-endian length is cut to what remains: 0xFFFF with 10 bytes left
            // takes 10.
            size_t length = data[at] | data[at + 1] << 8;
            at += 2;
            length = std::min(length, size - at);
            bytes.assign(data + at, data + at + length);
            at += length;
        }
        // An empty or repeated cleaned name is dropped only after its bytes are consumed, so later
        // records stay aligned. A folder and a file with the same cleaned name collide here too.
        if (name.empty() || !names.insert(name).second) continue;
        WriterEntry entry;
        entry.name = folder ? name + u"/" : name;
        entry.folder = folder;
        entry.size = bytes.size();
        // Each kept entry gets its own time: the third one (index 2) gets 15838.
        entry.time = static_cast<uint32_t>(entries.size() * 7919u);
        entries.push_back(entry);
        contents.push_back(std::move(bytes));
    }

    MemoryOpener opener(contents);
    MemorySink archive;
    CancelToken cancel;
    WriterResult result = WriteArchive(entries, opener, settings, archive, cancel, nullptr);
    // A failure is allowed only for a real entry with kNameTooLong; anything else aborts.
    if (!result.ok) {
        // Only a name too long for a header may fail a run in memory.
        if (result.failedEntry >= entries.size() || result.failure != WriterFailure::kNameTooLong) {
            fprintf(stderr, "write failed: reason %d\n", static_cast<int>(result.failure));
            abort();
        }
        return 0;
    }
    if (result.bytes != archive.bytes.size() || result.entries != entries.size()) abort();

    MemorySource source(archive.bytes.data(), archive.bytes.size());
    HeaderReader reader;
    EntryHeader header;
    NameRules rules = {0, nullptr};
    std::unique_ptr<Decoder, void (*)(Decoder*)> decoder(NewDecoder(nullptr), DeleteDecoder);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (reader.Read(source, &rules, header) != HeaderStatus::kEntry) {
            fprintf(stderr, "entry %zu: no header\n", i);
            abort();
        }
        // The name read back must equal the writer's name exactly, a folder's trailing slash
        // included.
        std::u16string path(reinterpret_cast<const char16_t*>(header.path.Text()));
        if (path != entries[i].name) {
            fprintf(stderr, "entry %zu: another name\n", i);
            abort();
        }
        if (header.level != 2 || header.rawTime != entries[i].time || header.originalSize != contents[i].size()) {
            abort();
        }
        // Folders are written with -lhd- and carry no data, so they skip the CRC and decode
        // checks.
        bool folder = memcmp(header.method, "-lhd-", 5) == 0;
        if (folder != entries[i].folder) abort();
        if (folder) continue;
        if (header.crc != kivo_fuzz::BitwiseCrc16(contents[i])) abort();
        // Stored whenever compressing did not make it smaller.
        bool stored = memcmp(header.method, "-lh0-", 5) == 0;
        // A compressed entry must be strictly smaller than its original, and a stored one exactly
        // its size.
        if (!stored && header.compressedSize >= header.originalSize) abort();
        if (stored && header.compressedSize != header.originalSize) abort();
        // Skipping the leading '-' gives the three-character id MethodNamed compares: "-lh5-"
        // becomes "lh5".
        const Method& method = kivo_fuzz::MethodNamed(reinterpret_cast<const char*>(header.method) + 1);
        MemorySink out;
        // Decoding reads from the same source, so the next header read also checks that the
        // decoder stopped exactly at the entry's end.
        DecodeResult decoded = DecodeEntry(*decoder, method, source, header.compressedSize, header.originalSize, out,
                                           nullptr, nullptr);
        if (decoded.status != DecodeStatus::kOk || out.bytes != contents[i]) {
            fprintf(stderr, "entry %zu: other bytes back\n", i);
            abort();
        }
    }
    // After the last entry the reader must see the archive's end, not more headers.
    if (reader.Read(source, &rules, header) != HeaderStatus::kEnd) abort();
    return 0;
}
