// The header reader over an arbitrary archive in memory: every header the
// input holds, read and skipped the way the extraction loop does. Input: a
// byte choosing how names are read, then the archive. Properties: a header
// read with names and one read without give the same verdict and the same
// fields; an entry's header ends where the source stands; no header is
// larger than the reader's bound.
#include "fuzz_common.h"
#include "base/platform.h"
#include "lha/header.h"

namespace {

uint32_t ChooseShiftJis(const uint8_t*, uint32_t, const uint8_t*, uint32_t, uint8_t) { return kCodePageShiftJis; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint32_t kPages[] = {kCodePageSystem, kCodePageUtf8, kCodePageShiftJis, 1252};
    const NameRules rules = {kPages[data[0] & 3], (data[0] & 4) ? ChooseShiftJis : nullptr};
    const uint8_t* archive = data + 1;
    const size_t length = size - 1;

    MemorySource named(archive, length);
    MemorySource plain(archive, length);
    HeaderReader reader;
    HeaderReader sizesOnly;
    EntryHeader header, bare;
    for (int i = 0; i < 256; ++i) {
        uint64_t start = named.Position();
        HeaderStatus status = reader.Read(named, &rules, header);
        HeaderStatus again = sizesOnly.Read(plain, nullptr, bare);
        if (status != again) abort();
        if (status != HeaderStatus::kEntry) break;
        if (header.compressedSize != bare.compressedSize || header.originalSize != bare.originalSize ||
            header.headerSize != bare.headerSize || header.level != bare.level || !bare.path.IsEmpty()) {
            abort();
        }
        if (named.Position() - start != header.headerSize) abort();
        if (header.headerSize > (1u << 20) + (1u << 16)) abort();
        (void)header.path.Length();
        (void)header.ModifiedTime(-9 * 3600);
        if (!named.Skip(header.compressedSize) || !plain.Skip(header.compressedSize)) break;
    }
    return 0;
}
