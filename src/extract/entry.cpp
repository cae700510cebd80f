#include "extract/entry.h"

#include "base/disk_file.h"
#include "base/platform.h"
#include "extract/mac_binary.h"
#include "extract/paths.h"

const WideChar kPartialPrefix[] = u".kivo-part-";
const WideChar kDamagedSuffix[] = u".damaged";

namespace {

EntryResult Result(EntryOutcome outcome, uint32_t systemError = 0, uint16_t crc = 0, bool made = false) {
    EntryResult result = {outcome, systemError, crc, made, false};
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

// kivosfx cat and test: the bytes go to the stream, nothing is made.
EntryResult StreamEntry(EntryJob& job, const Method& method, const EntryHeader& header, bool folder) {
    if (folder) return Result(EntryOutcome::kOk);
    DecodeResult result = DecodeInto(job, method, header, *job.options.stream);
    return Result(Verdict(result, header), result.writeError, result.crc);
}

// Where an entry goes: its folder held open, its own name there, and what
// is in its place now.
struct Place {
    WideString full;       // the entry's whole path, without trailing separators
    const WideChar* name;  // its last level, within `full`
    FolderHandle parent;
    PathKind kind;
    uint32_t end;          // units of the entry's path up to its last level's end
};

// Opens the levels above the entry, each relative to the one above and
// never through a link, and held while the entry is made: a level swapped
// for a link after it was looked at leads nowhere.
EntryResult FindPlace(EntryJob& job, const WideString& path, Place& place) {
    place.full = JoinPath(job.options.destination, path);
    if (PlatformPathTooLong(place.full.Text())) return LastError(EntryOutcome::kCreateFailed);
    // The entry's own level, without trailing separators (with one, the
    // system would follow a link the name itself is), and the folder it is in.
    uint32_t length = place.full.Length();
    while (length > 1 && IsSeparator(place.full.text[length - 1])) place.full.text[--length] = 0;
    uint32_t end = path.Length();
    while (end > 0 && IsSeparator(path.text[end - 1])) --end;
    uint32_t start = end;
    while (start > 0 && !IsSeparator(path.text[start - 1])) --start;
    // A file whose name cleans to nothing would be the destination itself.
    if (end == 0) return Result(EntryOutcome::kBlockedByFolder);
    EntryOutcome entered = job.folders.Enter(path.text, start ? start - 1 : 0, true);
    if (entered != EntryOutcome::kOk) return LastError(entered);
    place.parent = job.folders.Held();
    place.name = place.full.Text() + length - (end - start);
    place.kind = PlatformPathKindIn(place.parent, place.name, place.full.Text());
    place.end = end;
    return Result(EntryOutcome::kOk);
}

EntryResult ExtractFolder(EntryJob& job, const WideString& path, Place& place) {
    // A link in its place counts as something that was there.
    bool fresh = place.kind == kPathMissing;
    if (place.kind == kPathFile) return Result(EntryOutcome::kBlockedByFile);
    if (place.kind == kPathLink) {
        // Replaced, never entered.
        if (uint32_t error = PlatformRemoveIn(place.parent, place.name, place.full.Text())) {
            return Result(EntryOutcome::kCreateFailed, error);
        }
    }
    // Made (a reinstall finds it, with nothing to say) and held: what goes
    // in it next is made in it.
    EntryOutcome entered = job.folders.Enter(path.text, place.end, true);
    if (entered != EntryOutcome::kOk) return LastError(entered);
    return Result(EntryOutcome::kOk, 0, 0, fresh && job.folders.MadeLast());
}

// A file's bytes go under a name of their own in the entry's folder until
// they have proved whole: what was there stays untouched by a damaged or
// stopped entry, and no partial file ever carries the real name. Made new
// (never an earlier one's bytes, never through a link); a name in use (left
// by a run that was killed) costs one more try with the next letter.
FileHandle CreatePartial(const Place& place, uint32_t mode, WideString& path) {
    uint32_t nameAt = static_cast<uint32_t>(place.name - place.full.Text());
    path.Assign(place.full.Text(), nameAt);
    path.Append(kPartialPrefix);
    path.Append(u'a');
    WideChar* letter = path.text + path.Length() - 1;
    FileHandle file;
    while ((file = PlatformCreateFileIn(place.parent, path.text + nameAt, path.text, mode)) == kInvalidFile &&
           *letter < u'z') {
        ++*letter;
    }
    return file;
}

EntryResult ExtractFile(EntryJob& job, const Method& method, const EntryHeader& header, const Place& place) {
    if (place.kind == kPathFolder) return Result(EntryOutcome::kBlockedByFolder);
    WideString partial;
    DiskFile file;
    file.handle = CreatePartial(place, header.unixMode, partial);
    if (!file.IsOpen()) return LastError(EntryOutcome::kCreateFailed);
    const WideChar* partialName = partial.Text() + (place.name - place.full.Text());
    FileSink fileSink(file);
    DecodeResult decoded = DecodeInto(job, method, header, fileSink);
    EntryOutcome outcome = Verdict(decoded, header);
    EntryResult result = Result(outcome, outcome == EntryOutcome::kWriteFailed ? decoded.writeError : 0, decoded.crc);
    // A link in its place counts as something that was there.
    result.made = place.kind == kPathMissing;
    // Where the bytes go: the entry's name, or beside it, or nowhere.
    const WideChar* to = place.name;
    const WideChar* toPath = place.full.Text();
    WideString aside;
    // Only what was not there when the entry began may be replaced when
    // files already there are to be kept.
    bool replace = !job.options.keepExisting;
    if (result.outcome == EntryOutcome::kOk) {
        PlatformSetFileTimeOf(file.handle, header.ModifiedTime(job.options.timezoneSeconds));
#ifndef _WIN32
        // The mode as it was asked for, not as the umask left it.
        if (job.options.exactModes && header.unixMode) PlatformSetModeOf(file.handle, header.unixMode);
#endif
        // A link is replaced, never written through; removed first, as
        // Windows will not rename over a link to a folder.
        if (place.kind == kPathLink) result.systemError = PlatformRemoveIn(place.parent, place.name, place.full.Text());
    } else if (result.outcome == EntryOutcome::kCrcMismatch && !job.options.removeDamaged) {
        // Kept, as the caller wants: under its name when nothing was
        // there, else beside the file in place under a name that says so.
        replace = false;
        if (!result.made) {
            aside.Assign(toPath);
            aside.Append(kDamagedSuffix);
            toPath = aside.Text();
            to = toPath + (place.name - place.full.Text());
            result.keptAside = true;
        }
    } else {
        // Cut short, the bytes are of no use (and a failed write may have
        // left little room); a damaged file goes when the caller wants it gone.
        to = nullptr;
    }
    file.Close();
    if (to && !result.systemError) {
        result.systemError = PlatformRenameIn(place.parent, partialName, partial.Text(), to, toPath, replace);
    }
    if (!to || result.systemError) {
        uint32_t removal = PlatformRemoveIn(place.parent, partialName, partial.Text());
        if (!to && result.outcome == EntryOutcome::kCrcMismatch) result.systemError = removal;
        if (!to || result.outcome == EntryOutcome::kOk) result.made = false;
        result.keptAside = false;
        if (result.outcome == EntryOutcome::kOk) result.outcome = EntryOutcome::kCreateFailed;
    }
    return result;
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
    if (job.options.stream) return StreamEntry(job, *method, header, folder);
    // The destination itself ("/", "./..") has nothing to make.
    if (folder && path.IsEmpty()) return Result(EntryOutcome::kOk);

    Place place;
    EntryResult found = FindPlace(job, path, place);
    if (found.outcome != EntryOutcome::kOk) return found;
    if (place.kind != kPathMissing && place.kind != kPathFolder && !folder && job.options.keepExisting) {
        return Result(EntryOutcome::kKeptExisting);
    }
    return folder ? ExtractFolder(job, path, place) : ExtractFile(job, *method, header, place);
}
