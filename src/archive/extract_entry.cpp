#include "archive/extract_entry.h"

#include "app/host.h"
#include "app/sfx_app.h"
#include "archive/disk_file.h"
#include "archive/entry_header.h"
#include "archive/paths.h"
#include "decode/decoder.h"
#include "platform/platform.h"

namespace {

bool IsSeparatorOr(WideChar unit, WideChar separator) {
    return unit == separator || IsSeparator(unit);
}

// Removes units [from, to) of the text.
void Erase(WideString& path, uint32_t from, uint32_t to) {
    WideChar* text = path.text;
    uint32_t length = path.Length();
    for (uint32_t i = to; i <= length; ++i) text[from + (i - to)] = text[i];
}

bool OnlyDotsAndSpaces(const WideChar* begin, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (begin[i] != u'.' && begin[i] != u' ') return false;
    }
    return true;
}

// A level that a file system could read as a parent or as nothing: ".."
// and, because Windows drops trailing dots and spaces, ".. ", "..." and the
// like. A lone "." is harmless and stays.
bool EscapingLevel(const WideChar* begin, uint32_t count) {
    bool single = count == 1 && begin[0] == u'.';
    return count > 0 && !single && OnlyDotsAndSpaces(begin, count);
}

// Rebuilds the path from its levels, each with the separator that followed
// it, leaving out empty levels (so no separator can lead or double up) and
// escaping ones. Dropping a level never joins two separators, which is what
// made paths such as "....//....//x" absolute when levels were cut in place.
void KeepSafeLevels(WideString& path) {
    WideChar* text = path.text;
    uint32_t out = 0;
    uint32_t at = 0;
    while (text[at]) {
        uint32_t end = at;
        while (text[end] && !IsSeparator(text[end])) ++end;
        uint32_t length = end - at;
        bool keep = length > 0 && !EscapingLevel(text + at, length);
        uint32_t next = text[end] ? end + 1 : end;
        if (keep) {
            for (uint32_t i = at; i < next; ++i) text[out++] = text[i];
        }
        at = next;
    }
    text[out] = 0;
}

// The classic cleaning pass: a leading run of separators and dots, runs of
// two dots and a separator after a separator or colon, a drive at the start,
// and colons (which become '_').
void CleanOnce(WideString& path, WideChar sep) {
    WideChar* text = path.text;
    bool skipping = IsSeparatorOr(text[0], sep) ||
                    (path.Length() >= 3 && text[0] == u'.' && text[1] == u'.' &&
                     IsSeparatorOr(text[2], sep));
    uint32_t at = 0;
    while (text[at]) {
        WideChar unit = text[at];
        if (skipping) {
            if (IsSeparatorOr(unit, sep) || unit == u'.') {
                Erase(path, at, at + 1);
                continue;
            }
            skipping = false;
        } else if (IsSeparatorOr(unit, sep) || unit == u':') {
            if (text[at + 1] == u'.' && text[at + 2] == u'.' && IsSeparatorOr(text[at + 3], sep)) {
                skipping = true;
            }
        }
        ++at;
    }

    // A drive ("C:") at the start goes, and then a separator that followed it.
    if (text[0] && text[1] == u':') Erase(path, 0, 2);
    if (IsSeparatorOr(text[0], sep)) Erase(path, 0, 1);

    for (WideChar* unit = text; *unit; ++unit) {
        if (*unit == u':') *unit = u'_';
    }
    KeepSafeLevels(path);
}

bool SameText(const WideString& a, const WideString& b) {
    const WideChar* x = a.Text();
    const WideChar* y = b.Text();
    while (*x && *x == *y) ++x, ++y;
    return *x == *y;
}

void ShowCorrupt(SfxApp& app, const WideString& path) {
    WideString text(u"ファイル ");
    text.Append(path);
    text.Append(u" が壊れています。");
    if (app.host) app.host->ShowWarning(text.Text());
}

void ShowLastError(SfxApp& app) {
    if (app.host) app.host->ShowLastError();
}

}  // namespace

bool IsContainedPath(const WideString& path) {
    const WideChar* text = path.Text();
    if (IsSeparator(text[0])) return false;
    uint32_t at = 0;
    while (text[at]) {
        uint32_t end = at;
        while (text[end] && !IsSeparator(text[end])) {
            if (text[end] == u':') return false;  // a drive, a stream or a device
            ++end;
        }
        if (EscapingLevel(text + at, end - at)) return false;
        // An empty level inside the path ("a//b") may be read as a root on
        // some systems; only a trailing separator (a folder entry) is fine.
        if (end == at && text[end]) return false;
        at = text[end] ? end + 1 : end;
    }
    return true;
}

bool SanitiseEntryPath(WideString& path, WideChar sep) {
    if (!path.text) return true;
    // Each pass can uncover what an earlier one would have taken out, so
    // clean until nothing changes; the passes only ever shorten the path.
    for (;;) {
        WideString before(path);
        CleanOnce(path, sep);
        if (SameText(before, path)) break;
    }
    return IsContainedPath(path);
}

uint32_t CheckFolderClash(SfxApp& app, const WideString& path) {
    if (PlatformPathKind(path.Text()) != kPathFolder) return 0;
    WideString text(path);
    text.Append(u" ");
    text.Append(u"を解凍できません。同名のフォルダが存在します。");
    if (app.host) app.host->ShowWarning(text.Text());
    return 2;
}

DiskFile* OpenOutputFile(const WideString& path) {
    // Folders named with either separator are made here, so entries whose
    // folder has no directory entry of its own still extract.
    WideString folder(path);
    if (CutAtLastBackslash(folder) && !folder.IsEmpty() && !CreateFolderTree(folder, false)) {
        return nullptr;
    }
    DiskFile* file = new DiskFile;
    file->Open(path.Text(), kOpenWriteCreate);
    return file;
}

void SetEntryTime(const WideString& path, const EntryHeader& header) {
    PlatformSetFileTime(path.Text(), header.modifiedTime);
}

bool ExtractEntry(SfxApp& app, const EntryHeader& header, EntryDataProducer* producer) {
    WideString path(header.path);
    if (!path.IsEmpty() && !SanitiseEntryPath(path, kSlash)) {
        // Cleaning could not make the name safe: such an entry can only
        // come from a hostile or broken archive.
        ShowCorrupt(app, path);
        return false;
    }

    int method = FindMethodIndex(header.method);
    if (method < 0) return true;

    if (PathGoesThroughLink(path)) {
        // A link below the destination could send this entry anywhere.
        WideString text(path);
        text.Append(u" を解凍できません。パスの途中にリンクがあります。");
        if (app.host) app.host->ShowWarning(text.Text());
        return false;
    }
    // A link in the entry's own place is replaced, never written through.
    // (With its trailing separator a folder's name would be followed.)
    {
        WideString place(path);
        uint32_t length = place.Length();
        while (length > 1 && IsSeparator(place.text[length - 1])) place.text[--length] = 0;
        if (PlatformPathKind(place.Text()) == kPathLink) PlatformRemoveLink(place.Text());
    }

    if (CheckFolderClash(app, path) == 2 && method != kMethodLhd) {
        // A file cannot replace a folder: the warning said so; stop here
        // rather than add the system's own error for the same cause.
        return false;
    }
    PlatformDeleteFile(path.Text());

    if (method == kMethodLhd) {
        // A folder entry for the destination itself ("/", "./..") has nothing to make.
        if (path.IsEmpty() || CreateFolderTree(path, false)) return true;
        ShowLastError(app);
        return false;
    }

    DiskFile* output = OpenOutputFile(path);
    if (!output || !output->IsOpen()) {
        ShowLastError(app);
        delete output;
        return false;
    }
    EntryDataResult result =
        producer ? producer->Produce(app, *output, header, path, static_cast<uint32_t>(method))
                 : ExtractEntryData(app, *output, static_cast<int32_t>(header.originalSize),
                                    header.compressedSize, path.Text(), static_cast<uint32_t>(method));
    output->Close();
    delete output;

    if (!ContinueRequested(app.progress)) {
        PlatformDeleteFile(path.Text());
        return false;
    }
    // The file is complete: an abort from now on must not delete it.
    app.currentOutput.Release();

    if (result.writeFailed) {
        // A half-written file is of no use and may fill what little space is left.
        PlatformDeleteFile(path.Text());
        PlatformSetLastErrorCode(result.writeError);
        ShowLastError(app);
        return false;
    }
    if (result.dataEnded) {
        // Cut short, the file is of no use; unlike a CRC mismatch there is
        // not even a whole file to look at.
        PlatformDeleteFile(path.Text());
        app.errorFlag = 1;
        ShowCorrupt(app, path);
        return false;
    }
    if (header.hasCrc && result.crc != header.crc) {
        app.errorFlag = 1;
        ShowCorrupt(app, path);
        return false;
    }
    SetEntryTime(path, header);
    return true;
}
