// Entries in (names, times, where their bytes come from), one LHA archive
// out, several entries compressed at once and written in their given order.
// Knows nothing of folders on disk, so that the fuzz target can drive it on
// memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_io.h"

// One entry's bytes, opened when its turn comes (possibly twice, see
// ArchiveWriterSettings::inMemoryLimit).
class EntryData : public ByteSource {
public:
    virtual ~EntryData() {}
    // The system's code for why the last Read returned -1.
    virtual uint32_t ReadError() const = 0;
};

class EntryOpener {
public:
    virtual ~EntryOpener() {}
    // The data of entry `index`; null with the system's code in `error` when
    // it cannot be opened, or with 0 there when what is found is no longer
    // what the entry was made from (a link, a pipe or another file put in
    // its place). Called from several threads at once.
    virtual std::unique_ptr<EntryData> Open(size_t index, uint32_t& error) = 0;
};

struct WriterEntry {
    std::u16string name;  // '/' between levels; a folder's ends in '/'
    bool folder = false;
    uint64_t size = 0;    // expected; the bytes read decide
    uint32_t time = 0;    // seconds since 1970 UTC
    uint16_t mode = 0;    // Unix type and permission bits (0x50); 0: none
    // Owner (0x51-0x53), only when asked for: a reproducible archive has none.
    bool hasIds = false;  // the ids fit in 16 bits
    uint16_t userId = 0;
    uint16_t groupId = 0;
    std::string userName;   // empty: none
    std::string groupName;
};

// The entries in archive order, looked up one at a time (from several
// threads at once), so that a list of many thousands need not be held as
// strings.
class EntryList {
public:
    virtual ~EntryList() {}
    virtual size_t Count() const = 0;
    virtual WriterEntry At(size_t index) const = 0;
};

// An output that can go back (a file, not a pipe): a large entry is then
// compressed once, behind a header that is put right once its size and
// CRC are known.
class ArchiveRewriter {
public:
    virtual ~ArchiveRewriter() {}
    // Puts the output's next byte at `at`, an offset in what WriteArchive
    // has handed to its sink (never past the end of it); false when it
    // cannot.
    virtual bool MoveTo(uint64_t at) = 0;
};

struct ArchiveWriterSettings {
    // An encodable row's window in the method table: 13 (-lh5-), 15 (-lh6-),
    // 16 (-lh7-); 0, the stored row's, stores every entry (-lh0-).
    uint8_t windowBits = 16;
    uint8_t effort = 6;
    unsigned threads = 1;     // compressing at once; more than kMaxWriterThreads act as that many
    // Entries up to this size are read and compressed in memory; larger ones
    // go straight into the output, on all the threads at once (in segments,
    // see SegmentPool). With a rewriter, once: the header is written with
    // room for the sizes and CRC and put right afterwards. Without one (a
    // pipe), and for an entry of 4 GiB or more (whose header's size fields
    // could change form), they are compressed once to learn their size and
    // CRC, then again into the output.
    uint64_t inMemoryLimit = 1u << 20;
    ArchiveRewriter* rewriter = nullptr;
    // Bytes that finished entries may hold while they wait for their turn.
    uint64_t pendingBudget = 16u << 20;
};

// Each encoder holds about 4 MiB at efforts 1-6 and up to 9.2 MiB at effort
// 9 (its block search); with the waiting entries and the segment pool's
// encoders and segments in flight (2 MiB each, two per thread) the whole
// process stays near 60 MiB at efforts 1-6 and about 110 MiB at effort 9.
static const unsigned kMaxWriterThreads = 6;

// The OS id written in every header (see header_writer's callers).
static const uint8_t kWriterOsId = 'W';

class WriterProgress {
public:
    virtual ~WriterProgress() {}
    // After each entry is written: its index and the original bytes so far.
    virtual void EntryWritten(size_t index, uint64_t doneBytes) = 0;
    // Within an entry above inMemoryLimit, which is read in two passes
    // (pass 1 learns its size and CRC, pass 2 writes it), each over all of
    // its bytes: how many of them this pass has compressed (or copied), about
    // every MiB and at the pass's end. An entry read once (see rewriter)
    // reports pass 0. Called on the thread doing the pass:
    // with threads > 1, on several threads at once.
    virtual void EntryProgress(size_t index, int pass, uint64_t passBytes) {
        (void)index, (void)pass, (void)passBytes;
    }
};

// Why a run stopped before its end (other than being cancelled).
enum class WriterFailure : uint8_t {
    kNone,
    kCannotOpen,      // an entry's data could not be opened: systemError
    kReplaced,        // what was opened is not the file the entry was made from
    kReadFailed,      // reading it failed: systemError
    kGrew,            // it grew past the size planned for it while being read
    kChanged,         // its second reading differed from the first
    kEncoderFailed,
    kNameTooLong,     // the name does not fit in an LHA header
    kWriteFailed,     // the sink refused bytes: systemError is its Error()
};

struct WriterResult {
    bool ok = false;
    bool cancelled = false;
    WriterFailure failure = WriterFailure::kNone;  // when !ok and not cancelled
    uint32_t systemError = 0;
    size_t failedEntry = ~static_cast<size_t>(0);  // the entry it is about (not for kWriteFailed)
    uint64_t entries = 0;
    uint64_t bytes = 0;      // archive bytes handed to the sink
};

// Writes every entry and the end-of-archive byte. Stops at the first entry
// that cannot be read (or that changed while being read) or a refused write:
// what reached the sink is then no archive.
WriterResult WriteArchive(const EntryList& entries, EntryOpener& opener, const ArchiveWriterSettings& settings,
                          ByteSink& output, const CancelToken& cancel, WriterProgress* progress);
// The same for entries held in a vector.
WriterResult WriteArchive(const std::vector<WriterEntry>& entries, EntryOpener& opener,
                          const ArchiveWriterSettings& settings, ByteSink& output, const CancelToken& cancel,
                          WriterProgress* progress);
