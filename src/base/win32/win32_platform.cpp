// Win32 backend of the platform layer: the stub and the Windows build of the
// command-line tool. Only kernel32 and shell32 are used here, never the C
// runtime, so the stub can run without the runtime's start-up code.
#include "base/platform.h"

#include <windows.h>
#include <shlobj.h>

#include "base/wide_string.h"

namespace {

inline HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

inline const wchar_t* Wide(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }

inline bool IsOpenHandle(FileHandle file) { return file != 0 && file != kInvalidFile; }

// Seconds between 1601-01-01 (FILETIME) and 1970-01-01 (Unix time).
const int64_t kFileTimeEpochSeconds = 11644473600LL;

}  // namespace

// ---- files ---------------------------------------------------------------

FileHandle PlatformOpenFile(const WideChar* path, FileOpenMode mode) {
    HANDLE handle;
    if (mode == kOpenReadExisting) {
        handle = CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        handle = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return handle == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(handle);
}

int32_t PlatformRead(FileHandle file, void* buffer, uint32_t count) {
    if (!IsOpenHandle(file)) return -1;
    if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
    DWORD got = 0;
    if (!ReadFile(AsHandle(file), buffer, count, &got, nullptr)) return -1;
    return static_cast<int32_t>(got);
}

bool PlatformWrite(FileHandle file, const void* buffer, uint32_t count) {
    if (!IsOpenHandle(file)) return false;
    DWORD put = 0;
    if (!WriteFile(AsHandle(file), buffer, count, &put, nullptr)) return false;
    if (put != count) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return true;
}

int64_t PlatformSeek(FileHandle file, int64_t distance, SeekOrigin origin) {
    if (!IsOpenHandle(file)) return -1;
    LARGE_INTEGER move, at;
    move.QuadPart = distance;
    if (!SetFilePointerEx(AsHandle(file), move, &at, origin == kSeekBegin ? FILE_BEGIN : FILE_CURRENT)) {
        return -1;
    }
    return at.QuadPart;
}

int64_t PlatformFileSize(FileHandle file) {
    LARGE_INTEGER size;
    if (!IsOpenHandle(file) || !GetFileSizeEx(AsHandle(file), &size)) return -1;
    return size.QuadPart;
}

void PlatformCloseFile(FileHandle file) {
    if (IsOpenHandle(file)) CloseHandle(AsHandle(file));
}

// ---- file system ---------------------------------------------------------

PathKind PlatformPathKind(const WideChar* path) {
    DWORD attributes = GetFileAttributesW(Wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return kPathMissing;
    // Junctions, symbolic links and mount points alike: anything the system
    // would redirect through.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kPathLink;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kPathFolder : kPathFile;
}

bool PlatformDeleteFile(const WideChar* path) { return DeleteFileW(Wide(path)) != FALSE; }

bool PlatformPathTooLong(const WideChar* path) {
    // Without the long-path prefix every file call stops at MAX_PATH, a
    // relative path counting with the current directory in front of it.
    uint32_t length = 0;
    while (path[length]) ++length;
    if (length < MAX_PATH) return false;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return true;
}

CreateFolderResult PlatformCreateFolder(const WideChar* path) {
    if (CreateDirectoryW(Wide(path), nullptr)) return kFolderCreated;
    return GetLastError() == ERROR_ALREADY_EXISTS ? kFolderExists : kFolderFailed;
}

bool PlatformSetCurrentDirectory(const WideChar* path) {
    return SetCurrentDirectoryW(Wide(path)) != FALSE;
}

void PlatformCurrentDirectory(WideString& out) {
    // The first call tells the size a longer folder needs.
    WideChar small[MAX_PATH] = {};
    DWORD needed = GetCurrentDirectoryW(MAX_PATH, reinterpret_cast<wchar_t*>(small));
    if (needed < MAX_PATH) {
        out.Assign(small);
        return;
    }
    out.Resize(needed + 1);
    DWORD got = GetCurrentDirectoryW(needed + 1, reinterpret_cast<wchar_t*>(out.text));
    if (got == 0 || got > needed) out.Assign(u"");
}

FolderHandle PlatformOpenFolder(const WideChar* path) {
    HANDLE folder = CreateFileW(Wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return folder == INVALID_HANDLE_VALUE ? kNoFolder : reinterpret_cast<FolderHandle>(folder);
}

FolderHandle PlatformOpenFolderIn(FolderHandle, const WideChar*, const WideChar* path, bool create,
                                  FolderOpenResult& result) {
    bool made = false;
    for (bool again = create;; again = false) {
        // The level itself, never what a reparse point there leads to, held
        // without FILE_SHARE_DELETE: it stays this folder while it is held.
        HANDLE folder = CreateFileW(Wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (folder != INVALID_HANDLE_VALUE) {
            // What was opened, asked of the handle itself: a reparse point
            // (link, junction) is refused, never entered.
            BY_HANDLE_FILE_INFORMATION info;
            DWORD attributes = GetFileInformationByHandle(folder, &info) ? info.dwFileAttributes
                                                                          : FILE_ATTRIBUTE_REPARSE_POINT;
            result = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? kFolderIsLink
                     : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? kFolderOpened
                                                                 : kFolderIsFile;
            if (result == kFolderOpened) {
                if (made) result = kFolderMade;
                return reinterpret_cast<FolderHandle>(folder);
            }
            CloseHandle(folder);
            SetLastError(ERROR_DIRECTORY);
            return kNoFolder;
        }
        if (!again || GetLastError() != ERROR_FILE_NOT_FOUND) {
            result = kFolderOpenFailed;
            return kNoFolder;
        }
        made = CreateDirectoryW(Wide(path), nullptr) != FALSE;
        if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
            result = kFolderOpenFailed;
            return kNoFolder;
        }
    }
}

void PlatformCloseFolder(FolderHandle folder) {
    if (folder != kNoFolder) CloseHandle(AsHandle(folder));
}

PathKind PlatformPathKindIn(FolderHandle, const WideChar*, const WideChar* path) { return PlatformPathKind(path); }

uint32_t PlatformRemoveIn(FolderHandle, const WideChar*, const WideChar* path) {
    // The name itself, opened without following a link or junction there,
    // and removed through that handle: by path, a link to a folder can take
    // the folder it points to with it (Wine removes the target).
    HANDLE item = CreateFileW(Wide(path), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (item == INVALID_HANDLE_VALUE) return GetLastError();
    // What was opened must be no folder: a folder there now is one a link
    // was followed to (Wine follows links to folders whatever the flags) or
    // one swapped in meanwhile, never the caller's to remove.
    BY_HANDLE_FILE_INFORMATION info;
    DWORD error = ERROR_DIRECTORY;
    if (GetFileInformationByHandle(item, &info) && ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                                                    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        error = SetFileInformationByHandle(item, FileDispositionInfo, &disposition, sizeof disposition)
                    ? 0
                    : GetLastError();
    }
    CloseHandle(item);
    return error;
}

uint32_t PlatformRenameIn(FolderHandle, const WideChar*, const WideChar* fromPath, const WideChar*,
                          const WideChar* toPath, bool replace) {
    // The folder is held without delete sharing: the paths stay its own.
    return MoveFileExW(Wide(fromPath), Wide(toPath), replace ? MOVEFILE_REPLACE_EXISTING : 0) ? 0 : GetLastError();
}

FileHandle PlatformCreateFileIn(FolderHandle, const WideChar*, const WideChar* path, uint32_t) {
    HANDLE file = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(file);
}

bool PlatformSetFileTimeOf(FileHandle file, int64_t unixTime) {
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<uint64_t>(unixTime + kFileTimeEpochSeconds) * 10000000ULL;
    FILETIME time;
    time.dwLowDateTime = ticks.LowPart;
    time.dwHighDateTime = ticks.HighPart;
    return SetFileTime(AsHandle(file), nullptr, &time, &time) != FALSE;
}

void PlatformNotifyShell(ShellEvent event, const WideChar* path) {
    SHChangeNotify(event == kShellCreated ? SHCNE_CREATE : SHCNE_MKDIR, SHCNF_PATHW, Wide(path),
                   nullptr);
}

// ---- errors, text, system ------------------------------------------------

void PlatformErrorText(uint32_t code, WideString& out) {
    DWORD saved = GetLastError();
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, LANG_USER_DEFAULT,
                                  reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length && text) {
        out.Assign(reinterpret_cast<const WideChar*>(text));
    } else {
        out.Assign(u"");
    }
    if (text) LocalFree(text);
    SetLastError(saved);
}

uint32_t PlatformLastErrorCode() { return GetLastError(); }

void PlatformSetLastErrorCode(uint32_t code) { SetLastError(code); }

void PlatformNarrowToWide(const char* bytes, uint32_t count, uint32_t codePage, WideString& out) {
    if (count == 0) {
        out.Assign(u"");
        return;
    }
    int units = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(count), nullptr, 0);
    if (units > 0) {
        out.Resize(static_cast<uint32_t>(units) + 1);
        MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(count),
                            reinterpret_cast<wchar_t*>(out.text), units);
        return;
    }
    // The code page cannot convert at all: keep ASCII and give every other
    // byte a unit of its own, as the POSIX side does.
    out.Resize(count + 1);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        out.text[i] = static_cast<WideChar>(b < 0x80 ? b : 0xDC00 + b);
    }
}


int32_t PlatformTimezoneSeconds() {
    // The runtime's _timezone is the standard-time bias; asking the system
    // directly gives the same number without the runtime's TZ parsing.
    TIME_ZONE_INFORMATION zone;
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return 0;
    return static_cast<int32_t>(zone.Bias + zone.StandardBias) * 60;
}

bool PlatformModulePath(WideString& out) {
    for (DWORD capacity = MAX_PATH; capacity <= 32768; capacity *= 2) {
        out.Resize(capacity);
        DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(out.text), capacity);
        if (length == 0) {
            out.Assign(u"");
            return false;
        }
        if (length < capacity) return true;
    }
    out.Assign(u"");
    return false;
}

void PlatformSpecialFolderPath(int csidl, WideString& out) {
    out.Assign(u"");
    PIDLIST_ABSOLUTE list = nullptr;
    if (FAILED(SHGetFolderLocation(nullptr, csidl, nullptr, 0, &list)) || !list) return;
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetPathFromIDListW(list, buffer)) out.Assign(reinterpret_cast<const WideChar*>(buffer));
    ILFree(list);
}

void PlatformOutOfMemory() { ExitProcess(12); }

void PlatformExit(int status) { ExitProcess(static_cast<UINT>(status)); }
