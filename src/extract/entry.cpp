#include "extract/entry.h"

#include "base/disk_file.h"
#include "base/platform.h"
#include "extract/mac_binary.h"
#include "extract/paths.h"

namespace {

EntryResult Result(EntryOutcome outcome, uint32_t systemError = 0, uint16_t crc = 0) {
    EntryResult result = {outcome, systemError, crc};
    return result;
}

EntryResult LastError(EntryOutcome outcome) { return Result(outcome, PlatformLastErrorCode()); }

// The entry's data through the producer, or decoded here.
DecodeResult Produce(EntryJob& job, const Method& method, const EntryHeader& header, ByteSink& sink) {
    DecodeResult result;
    if (job.producer && job.producer->Produce(job.index, header, sink, job.progress, result)) return result;
    return DecodeEntry(job.decoder, method, job.archive, header.compressedSize, header.originalSize, sink,
                       &job.cancel, job.progress);
}

// The entry's bytes into out, or only its data fork when it is a MacLHA
// file wrapped in MacBinary.
DecodeResult DecodeInto(EntryJob& job, const Method& method, const EntryHeader& header, ByteSink& out) {
    MacBinarySink macBinary(out, header, job.options.timezoneSeconds);
    ByteSink& sink = macBinary.Applies() ? static_cast<ByteSink&>(macBinary) : out;
    DecodeResult result = Produce(job, method, header, sink);
    if (result.status == DecodeStatus::kOk && macBinary.Applies() && !macBinary.Finish()) {
        result.status = DecodeStatus::kWriteFailed;
        result.writeError = macBinary.Error();
    }
    return result;
}

EntryOutcome Verdict(const DecodeResult& result, const EntryHeader& header) {
    switch (result.status) {
    case DecodeStatus::kCancelled: return EntryOutcome::kCancelled;
    case DecodeStatus::kWriteFailed: return EntryOutcome::kWriteFailed;
    case DecodeStatus::kDataEnded: return EntryOutcome::kDataEnded;
    case DecodeStatus::kOk: break;
    }
    if (header.hasCrc && result.crc != header.crc) return EntryOutcome::kCrcMismatch;
    return EntryOutcome::kOk;
}

// The relative folder a file goes into ("" for the destination itself).
WideString ParentOf(const WideString& path) {
    WideString folder(path);
    if (!CutAtLastBackslash(folder)) folder.Assign(u"");
    return folder;
}

}  // namespace

bool IsFolderEntry(const EntryHeader& header, const Method* method) {
    if (!method) return false;
    if (method->kind == kMethodDirectory) return true;
    if (method->kind != kMethodStored || header.originalSize != 0) return false;
    uint32_t length = header.path.Length();
    return length > 0 && IsSeparator(header.path.text[length - 1]);
}

EntryResult ExtractEntry(EntryJob& job, const EntryHeader& header, const WideString& path) {
    const Method* method = FindMethod(header.method);
    if (!method) return Result(EntryOutcome::kUnsupportedMethod);
    bool folder = IsFolderEntry(header, method);

    if (job.options.stream) {
        if (folder) return Result(EntryOutcome::kOk);
        DecodeResult result = DecodeInto(job, *method, header, *job.options.stream);
        EntryOutcome outcome = Verdict(result, header);
        return Result(outcome, outcome == EntryOutcome::kWriteFailed ? result.writeError : 0, result.crc);
    }
    // The destination itself ("/", "./..") has nothing to make.
    if (folder && path.IsEmpty()) return Result(EntryOutcome::kOk);

    WideString full = JoinPath(job.options.destination, path);
    if (PlatformPathTooLong(full.Text())) return LastError(EntryOutcome::kCreateFailed);
    // Archives hold many files per folder: the last file's folder, once
    // looked at and made, needs neither again.
    WideString parent = ParentOf(path);
    bool known = !folder && job.knownFolder.IsSet() && WideEqual(job.knownFolder.Text(), parent.Text());
    if (!known && PathGoesThroughLink(job.options.destination, path)) return Result(EntryOutcome::kThroughLink);

    // What is in the entry's own place, looked at without trailing
    // separators: with one, the system would follow a link the name itself is.
    WideString place(full);
    uint32_t length = place.Length();
    while (length > 1 && IsSeparator(place.text[length - 1])) place.text[--length] = 0;
    PathKind kind = PlatformPathKind(place.Text());
    if (kind != kPathMissing && kind != kPathFolder && !folder && job.options.keepExisting) {
        return Result(EntryOutcome::kKeptExisting);
    }
    if (kind == kPathLink) {
        // A link in the entry's own place is replaced, never written through.
        if (!PlatformRemoveLink(place.Text())) return LastError(EntryOutcome::kCreateFailed);
        kind = kPathMissing;
    }
    if (folder) {
        if (kind == kPathFolder) return Result(EntryOutcome::kOk);  // a reinstall: nothing to say
        if (kind == kPathFile) return Result(EntryOutcome::kBlockedByFile);
        if (!CreateFolderTree(full, false)) return LastError(EntryOutcome::kCreateFailed);
        return Result(EntryOutcome::kOk);
    }
    if (kind == kPathFolder) return Result(EntryOutcome::kBlockedByFolder);
    // Replaced, not written into: its old bytes go even if this fails.
    if (kind == kPathFile) PlatformDeleteFile(full.Text());
    if (!known) {
        if (!parent.IsEmpty() && !CreateFolderTree(JoinPath(job.options.destination, parent), false)) {
            return LastError(EntryOutcome::kCreateFailed);
        }
        job.knownFolder = parent;
    }

    DiskFile file;
    file.Open(full.Text(), kOpenWriteCreate);
    if (!file.IsOpen()) return LastError(EntryOutcome::kCreateFailed);
    FileSink fileSink(file);
    DecodeResult result = DecodeInto(job, *method, header, fileSink);
    file.Close();

    EntryOutcome outcome = Verdict(result, header);
    if (outcome == EntryOutcome::kOk) {
        PlatformSetFileTime(full.Text(), header.ModifiedTime(job.options.timezoneSeconds));
    } else if (outcome != EntryOutcome::kCrcMismatch) {
        // Cut short, the file is of no use (and a failed write may have left
        // little room); a file whose CRC is wrong stays to be looked at.
        PlatformDeleteFile(full.Text());
    }
    return Result(outcome, outcome == EntryOutcome::kWriteFailed ? result.writeError : 0, result.crc);
}
