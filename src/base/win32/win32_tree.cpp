// Walking folders for kivosfx create. Apart from the rest of the backend the
// stub links, so that none of it reaches the stub.
#include <windows.h>

#include "base/platform.h"
#include "base/wide_string.h"

namespace {

inline const wchar_t* Wide(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }

const int64_t kFileTimeEpochSeconds = 11644473600LL;

// FILETIME counts 100-nanosecond ticks since 1601; dividing by ten million gives whole seconds and
// subtracting the 1601-to-1970 offset gives Unix time, so 116444736000000000 ticks becomes 0 and
// earlier times come out negative.
int64_t UnixTime(const FILETIME& time) {
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000ULL) - kFileTimeEpochSeconds;
}

// True only for "." and "..", so a real name such as "..." or ".x" is still listed.
bool IsDotName(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

}  // namespace

bool PlatformFileFacts(const WideChar* path, FileFacts& facts) {
    // Reset first, so that on every failure the caller sees kKindMissing with zero size and
    // identity.
    facts = FileFacts{kKindMissing, 0, 0, 0, 0, 0, false, 0, 0};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path), GetFileExInfoStandard, &data)) {
        DWORD error = GetLastError();
        // A missing file or path is a valid answer, not an error: the call returns true with kind
        // kKindMissing, while any other error returns false with the system code still set.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // Reparse points are tested before folders, so a link or junction to a folder counts as a link
    // and is never walked into.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        facts.kind = kKindLink;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        facts.kind = kKindFolder;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
        facts.kind = kKindSpecial;
    } else {
        facts.kind = kKindFile;
        facts.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        // Opened for no access at all, which no sharing mode refuses: the
        // archive being written is held exclusively and must still be known.
        HANDLE file = CreateFileW(Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info;
            if (GetFileInformationByHandle(file, &info)) {
                // One is added so that a learned identity is never all zero; device and fileNumber
                // both zero means the open below failed, which PlatformOpenFileAsFound reads as
                // identity unknown.
                facts.device = static_cast<uint64_t>(info.dwVolumeSerialNumber) + 1;
                facts.fileNumber = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
            }
            CloseHandle(file);
        }
    }
    facts.modified = UnixTime(data.ftLastWriteTime);
    // No permission bits here: what a Unix reader should make of the file.
    if (facts.kind == kKindFolder) facts.mode = 040755;
    // Only the read-only attribute maps onto Unix bits: 0100444 when it is set, 0100644 otherwise;
    // links and special files keep mode 0.
    if (facts.kind == kKindFile) facts.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0100444 : 0100644;
    return true;
}

// Standard output that is not a disk file, such as a console or pipe, is reported as kKindSpecial
// with no identity; a disk file gets the same identity scheme as PlatformFileFacts, so the archive
// can be recognised among the files being walked.
bool PlatformStandardOutputFacts(FileFacts& facts) {
    facts = FileFacts{};
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return false;
    if (GetFileType(out) != FILE_TYPE_DISK) {
        facts.kind = kKindSpecial;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(out, &info)) return false;
    facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kKindFolder : kKindFile;
    facts.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.modified = UnixTime(info.ftLastWriteTime);
    facts.device = static_cast<uint64_t>(info.dwVolumeSerialNumber) + 1;
    facts.fileNumber = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// Windows accounts are no Unix users: nothing to store.
bool PlatformUserName(uint32_t, ByteBuffer&) { return false; }
bool PlatformGroupName(uint32_t, ByteBuffer&) { return false; }

// same stays true when the open or query fails, so the caller reports the system error; it becomes
// false only when something other than the walked file now stands at the path.
FileHandle PlatformOpenFileAsFound(const WideChar* path, const FileFacts& found, bool& same) {
    same = true;
    // The reparse point itself, should one have taken the file's place.
    HANDLE file = CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kInvalidFile;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
        DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return kInvalidFile;
    }
    uint64_t number = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // Identity is compared only if the walk learned one; when both fields are zero, only the
    // plain-file test applies.
    bool known = found.device || found.fileNumber;
    bool plainFile = !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                                                FILE_ATTRIBUTE_DEVICE)) &&
                     GetFileType(file) == FILE_TYPE_DISK;
    // Refused if the opened object is a link, folder, device or non-disk object, or if its volume
    // and file index differ from those found during the walk.
    if (!plainFile ||
        (known && (static_cast<uint64_t>(info.dwVolumeSerialNumber) + 1 != found.device || number != found.fileNumber))) {
        CloseHandle(file);
        same = false;
        return kInvalidFile;
    }
    return reinterpret_cast<FileHandle>(file);
}

// Opens one level and fills facts from the open handle itself, so the time and identity describe
// the folder actually held rather than whatever the path names later.
FolderHandle PlatformOpenWalkFolder(FolderHandle parent, const WideChar* name, const WideChar* path,
                                    FileFacts& facts) {
    // The level itself, a reparse point refused, held without delete
    // sharing: the paths below it stay its own while it is held.
    FolderOpenResult result;
    FolderHandle folder = PlatformOpenFolderIn(parent, name, path, false, result);
    if (folder == kNoFolder) {
        // A refused link gets an explicit error code so the caller has a reason to report, since
        // the open result alone leaves none set.
        if (result == kFolderIsLink) SetLastError(ERROR_CANT_ACCESS_FILE);
        return kNoFolder;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(folder), &info)) {
        // The error is saved across CloseHandle, which may overwrite the last-error value before
        // the caller reads it.
        DWORD error = GetLastError();
        PlatformCloseFolder(folder);
        SetLastError(error);
        return kNoFolder;
    }
    facts = FileFacts{kKindFolder, 0, UnixTime(info.ftLastWriteTime), static_cast<uint64_t>(info.dwVolumeSerialNumber) + 1,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 040755, false, 0, 0};
    return folder;
}

// The folder handle and name are ignored here; the facts come from the full path.
bool PlatformFileFactsIn(FolderHandle, const WideChar*, const WideChar* path, FileFacts& facts) {
    return PlatformFileFacts(path, facts);
}

// Readability is tested by actually opening the file for reading and closing it at once.
bool PlatformCanReadFileIn(FolderHandle, const WideChar*, const WideChar* path) {
    FileHandle file = PlatformOpenFile(path, kOpenReadExisting);
    if (file == kInvalidFile) return false;
    PlatformCloseFile(file);
    return true;
}

// The folder is listed by path with a "\*" pattern, so "C:\a" and "C:\a\" both search "C:\a\*"; an
// empty path searches "*".
bool PlatformListHeldFolder(FolderHandle, const WideChar* path, FolderVisitor visit, void* context) {
    WideString pattern(path);
    uint32_t length = pattern.Length();
    if (length && pattern.text[length - 1] != L'\\' && pattern.text[length - 1] != L'/') pattern.Append(L'\\');
    pattern.Append(L'*');
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(pattern.Text()), &found);
    // A search that finds nothing counts as an empty folder and succeeds; any other failure
    // returns false.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        // In a do-while loop, continue still runs the FindNextFileW condition, so skipping a dot
        // name does not end the loop.
        if (IsDotName(found.cFileName)) continue;
        visit(context, reinterpret_cast<const WideChar*>(found.cFileName),
              static_cast<uint32_t>(lstrlenW(found.cFileName)));
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    SetLastError(error);
    // Success only when the enumeration ran to its end; an error partway through returns false
    // after some names have already been visited.
    return error == ERROR_NO_MORE_FILES;
}

// Converts in two calls, one to measure and one to fill, and fails rather than store a lossy name.
bool PlatformWideToNarrow(const WideChar* text, uint32_t count, uint32_t codePage, ByteBuffer& out) {
    out.Release();
    if (count == 0) return true;
    bool utf8 = codePage == kCodePageUtf8;
    // UTF-8 rejects unpaired surrogates; other code pages forbid best-fit lookalikes, so an
    // unmappable character falls back to the default character and is caught through usedDefault.
    DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    int size = WideCharToMultiByte(codePage, flags, Wide(text), static_cast<int>(count), nullptr, 0, nullptr,
                                   utf8 ? nullptr : &usedDefault);
    // The used-default pointer must be null for UTF-8, so only the other code pages report
    // substitutions.
    if (size <= 0 || usedDefault) return false;
    if (!out.Allocate(static_cast<uint32_t>(size))) return false;
    WideCharToMultiByte(codePage, flags, Wide(text), static_cast<int>(count), reinterpret_cast<char*>(out.data),
                        size, nullptr, utf8 ? nullptr : &usedDefault);
    return !usedDefault;
}
