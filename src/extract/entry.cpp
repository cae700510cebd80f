#include "extract/entry.h"

#include "base/disk_file.h"
#include "base/platform.h"
#include "extract/mac_binary.h"
#include "extract/paths.h"

namespace {

EntryResult Result(EntryOutcome outcome, uint32_t systemError = 0, uint16_t crc = 0, bool made = false) {
    EntryResult result = {outcome, systemError, crc, made};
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
        return Result(outcome, result.writeError, result.crc);
    }
    // The destination itself ("/", "./..") has nothing to make.
    if (folder && path.IsEmpty()) return Result(EntryOutcome::kOk);

    WideString full = JoinPath(job.options.destination, path);
    if (PlatformPathTooLong(full.Text())) return LastError(EntryOutcome::kCreateFailed);
    // The entry's own level, without trailing separators (with one, the
    // system would follow a link the name itself is), and the folder it is in.
    uint32_t length = full.Length();
    while (length > 1 && IsSeparator(full.text[length - 1])) full.text[--length] = 0;
    uint32_t end = path.Length();
    while (end > 0 && IsSeparator(path.text[end - 1])) --end;
    uint32_t start = end;
    while (start > 0 && !IsSeparator(path.text[start - 1])) --start;
    // A file whose name cleans to nothing would be the destination itself.
    if (end == 0) return Result(EntryOutcome::kBlockedByFolder);
    // Every level is opened relative to the one above, never through a
    // link, and held while the entry is made: a level swapped for a link
    // after it was looked at leads nowhere.
    FolderChain& folders = job.folders;
    EntryOutcome entered = folders.Enter(path.text, start ? start - 1 : 0, true);
    if (entered != EntryOutcome::kOk) return LastError(entered);
    FolderHandle parent = folders.Held();
    // The name alone, and the whole path for systems that go by paths.
    const WideChar* place = full.Text();
    const WideChar* name = place + length - (end - start);

    PathKind kind = PlatformPathKindIn(parent, name, place);
    if (kind != kPathMissing && kind != kPathFolder && !folder && job.options.keepExisting) {
        return Result(EntryOutcome::kKeptExisting);
    }
    // A link in its place counts as something that was there.
    bool fresh = kind == kPathMissing;
    if (kind == kPathLink) {
        // A link in the entry's own place is replaced, never written through.
        if (uint32_t error = PlatformRemoveIn(parent, name, place)) return Result(EntryOutcome::kCreateFailed, error);
        kind = kPathMissing;
    }
    if (folder) {
        if (kind == kPathFile) return Result(EntryOutcome::kBlockedByFile);
        // Made (a reinstall finds it, with nothing to say) and held: what
        // goes in it next is made in it.
        entered = folders.Enter(path.text, end, true);
        if (entered != EntryOutcome::kOk) return LastError(entered);
        return Result(EntryOutcome::kOk, 0, 0, fresh && folders.MadeLast());
    }
    if (kind == kPathFolder) return Result(EntryOutcome::kBlockedByFolder);
    // Replaced, not written into: its old bytes go even if what follows fails.
    if (kind == kPathFile) {
        if (uint32_t error = PlatformRemoveIn(parent, name, place)) return Result(EntryOutcome::kCreateFailed, error);
    }

    DiskFile file;
    file.handle = PlatformCreateFileIn(parent, name, place, header.unixMode);
    if (!file.IsOpen()) return LastError(EntryOutcome::kCreateFailed);
    FileSink fileSink(file);
    DecodeResult result = DecodeInto(job, *method, header, fileSink);
    EntryOutcome outcome = Verdict(result, header);
    if (outcome == EntryOutcome::kOk) {
        PlatformSetFileTimeOf(file.handle, header.ModifiedTime(job.options.timezoneSeconds));
#ifndef _WIN32
        // The mode as it was asked for, not as the umask left it.
        if (job.options.exactModes && header.unixMode) PlatformSetModeOf(file.handle, header.unixMode);
#endif
    }
    file.Close();
    uint32_t error = result.writeError;  // 0 unless the write failed
    // Cut short, the file is of no use (and a failed write may have left
    // little room); one whose CRC is wrong stays to be looked at unless the
    // caller wants it gone.
    bool damaged = outcome == EntryOutcome::kCrcMismatch;
    bool kept = true;
    if (outcome != EntryOutcome::kOk && (!damaged || job.options.removeDamaged)) {
        uint32_t removal = PlatformRemoveIn(parent, name, place);
        if (damaged) error = removal;
        kept = removal != 0;
    }
    return Result(outcome, error, result.crc, fresh && kept);
}
