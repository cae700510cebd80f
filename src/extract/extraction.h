// The one entry loop: every entry of an archive, in order, into a
// destination folder (or only checked). The stub and kivosfx both run it,
// each with an observer that turns what happens into its own words.
#pragma once

#include "base/byte_io.h"
#include "base/wide_string.h"
#include "extract/folder_chain.h"
#include "extract/outcome.h"
#include "lha/decoder.h"
#include "lha/header.h"

class ExtractionObserver : public FolderMadeListener {
public:
    // Every folder the run makes, the levels along an entry's path included
    // (relative to the destination, in the order made): for undoing a run.
    void FolderMade(const WideChar*) override {}
    // Before each entry: its header and the path it is written under
    // (cleaned, relative to the destination; empty for the destination itself).
    virtual void EntryStarting(const EntryHeader& header, const WideString& path) = 0;
    // `done` bytes of `total` (the sum of all original sizes) are through.
    // Returns the `done` at which it wants to hear next.
    virtual uint64_t Progress(uint64_t done, uint64_t total) = 0;
    // After each entry, whatever became of it.
    virtual void EntryEnded(const EntryHeader& header, const WideString& path,
                            const EntryResult& result) = 0;

protected:
    ~ExtractionObserver() {}
};

// Chooses entries by their cleaned path (kivosfx's patterns), and may take
// levels off its front (kivosfx's --strip-components): what is left of a
// cleaned path is still clean, and the entry is written under it.
class EntryFilter {
public:
    virtual bool Wanted(WideString& path) = 0;

protected:
    ~EntryFilter() {}
};

// Decoded bytes that another thread made ahead of the loop. The loop asks
// for entry `index` (counting from 0 in archive order, every header that
// was read); true: the bytes went to `output` and `result` says how; false:
// the loop decodes the entry itself.
class EntryDataProducer {
public:
    virtual bool Produce(uint64_t index, const EntryHeader& header, ByteSink& output,
                         ProgressListener* progress, DecodeResult& result) = 0;

protected:
    ~EntryDataProducer() {}
};

struct ExtractionOptions {
    WideString destination;   // an existing folder; entries go below it
    int32_t timezoneSeconds;  // for MS-DOS times, seconds west of UTC
    NameRules names;
    bool stopAtFailure;   // the first failed entry ends the run (an unknown method does not)
    bool keepExisting;    // files already there stay (kivosfx -k)
    // Entries whose name Windows would take for a device or cannot hold
    // (IsWindowsReservedPath) are refused with kReservedName and the run goes
    // on: on by default where such names are a hazard, in Windows builds.
    bool refuseWindowsNames;
    EntryFilter* filter;  // null: every entry
    // Files get the permission bits their header gives (extension 0x50;
    // never set-id or sticky bits) less the umask; with exactModes, without.
    bool exactModes;
    // Every file is written under a partial name in its folder and takes
    // its own name only once its bytes are whole: a file already there is
    // left as it was by an entry that fails or is stopped. A file whose
    // CRC-16 does not match is then removed (EntryResult::systemError says
    // why when that failed); off, it is kept: under its own name when
    // nothing was there, else beside the file in place (keptAside).
    bool removeDamaged;
    // Not null: the files' bytes go here, one after another, instead of into
    // files below the destination, and folders make nothing: kivosfx cat
    // with standard output, kivosfx test with a DiscardSink (checked only).
    ByteSink* stream;

    ExtractionOptions()
        : timezoneSeconds(0),
          names(),
          stopAtFailure(true),
          keepExisting(false),
#ifdef _WIN32
          refuseWindowsNames(true),
#else
          refuseWindowsNames(false),
#endif
          filter(nullptr),
          exactModes(false),
          removeDamaged(false),
          stream(nullptr) {
    }
};

enum class ArchiveEnd : uint8_t {
    kEnd,        // the archive's end was reached
    kDamaged,    // a header could not be read, or an entry's data would end
                 // past the archive (headerStatus says how)
    kStopped,    // an entry failed and stopAtFailure ended the run
    kCancelled,  // the cancel token was set
};

struct ExtractionSummary {
    ArchiveEnd end;
    HeaderStatus headerStatus;  // of the header that ended the run
    uint64_t entries;           // headers read (entries met)
    uint64_t failed;            // entries whose outcome IsFailure
};

// Extracts from `archive`, standing on the first header. The decoder is the
// caller's; `producer` may supply entries decoded ahead.
ExtractionSummary ExtractArchive(RandomAccessSource& archive, const ExtractionOptions& options,
                                 ExtractionObserver& observer, const CancelToken& cancel,
                                 Decoder& decoder, EntryDataProducer* producer);

// The archive's total declared size: the sum of the original sizes of every
// header from the source's position on (what extracting it all would
// write), as far as the headers can be followed; the position is restored.
// It never wraps (a sum past 2^64 - 1 stays there) and stops when `cancel`
// is set.
uint64_t SumOriginalSizes(RandomAccessSource& archive, HeaderReader& reader, const CancelToken& cancel);
