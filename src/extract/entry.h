// One entry of the loop in extraction.cpp: a folder, or a file written from
// its data (or only checked, or streamed), with everything that can stop it.
#pragma once

#include "extract/entry_plan.h"
#include "extract/extraction.h"
#include "extract/folder_chain.h"

struct EntryJob {
    const ExtractionOptions& options;
    Decoder& decoder;
    const CancelToken& cancel;
    ByteSource& archive;     // standing on the entry's data
    ProgressListener* progress;
    EntryDataProducer* producer;
    uint64_t index;          // the entry's place in the archive, for the producer
    // The folder the last entry went into, held open: the next one there
    // needs no more, and one elsewhere opens only the levels that differ.
    FolderChain folders;

    EntryJob(const ExtractionOptions& o, Decoder& d, const CancelToken& c, ByteSource& a)
        : options(o), decoder(d), cancel(c), archive(a), progress(nullptr), producer(nullptr), index(0) {
        folders.SetDestination(o.destination);
    }
};

// A file is written under this name and a letter (a to z), in its own
// folder, until its bytes have proved whole; then it takes the entry's name.
extern const WideChar kPartialPrefix[];

// `path` is the entry's planned path (cleaned, relative to the destination).
EntryResult ExtractEntry(EntryJob& job, const EntryHeader& header, const WideString& path);
