// The engine's window on the operating system. One backend per system:
// platform/win32 (the stub and the Windows build of the tool) and
// platform/posix (the Linux tool and tests). Paths are UTF-16 on this side.
#pragma once

#include "base/types.h"

class WideString;
class ByteBuffer;

// ---- files ---------------------------------------------------------------

// An open file; kInvalidFile (and 0) mean "not open".
typedef intptr_t FileHandle;
static const FileHandle kInvalidFile = -1;

enum FileOpenMode {
    kOpenReadExisting,   // read access, others may read too, must exist
    kOpenWriteCreate,    // write access, exclusive, created or truncated
};

enum SeekOrigin { kSeekBegin = 0, kSeekCurrent = 1 };

FileHandle PlatformOpenFile(const WideChar* path, FileOpenMode mode);
// Bytes read (fewer at the end of the file), or -1 on failure.
int32_t PlatformRead(FileHandle file, void* buffer, uint32_t count);
// True only when every byte was written.
bool PlatformWrite(FileHandle file, const void* buffer, uint32_t count);
// New position, or -1 on failure.
int64_t PlatformSeek(FileHandle file, int64_t distance, SeekOrigin origin);
// Size in bytes, or -1 on failure.
int64_t PlatformFileSize(FileHandle file);
void PlatformCloseFile(FileHandle file);

// ---- file system ---------------------------------------------------------

// What the path itself names; a symbolic link, junction or other reparse
// point is reported as a link, never as what it points to.
enum PathKind { kPathMissing = 0, kPathFile = 1, kPathFolder = 2, kPathLink = 3 };
PathKind PlatformPathKind(const WideChar* path);

bool PlatformDeleteFile(const WideChar* path);
// True (with the system's "name too long" error set) when no file call
// would take a path this long, so that callers fail at once instead of
// trying every level of it.
bool PlatformPathTooLong(const WideChar* path);

enum CreateFolderResult { kFolderCreated, kFolderExists, kFolderFailed };
// kFolderExists when anything of that name is already there.
CreateFolderResult PlatformCreateFolder(const WideChar* path);

// Bytes this process may still write on the volume that holds the folder
// (what quotas and reserved blocks leave it); false, with the system's error
// set, when the folder cannot be asked about (it must exist).
bool PlatformFreeSpace(const WideChar* folder, uint64_t& bytes);

bool PlatformSetCurrentDirectory(const WideChar* path);
// The process's current directory; an empty string when it cannot be read.
void PlatformCurrentDirectory(WideString& out);

// ---- folders held open while entries are made in them ---------------------

// A folder opened so that what is made in it lands in that very folder,
// whatever happens to the names above it meanwhile. POSIX: a descriptor
// that files and folders are made relative to (openat, mkdirat), so that a
// level swapped for a link after it was opened is never followed. Win32: a
// handle held without FILE_SHARE_DELETE, so that the folder cannot be
// renamed, removed or swapped while it is held and a path through it stays
// its own (files are made by path there).
typedef intptr_t FolderHandle;
static const FolderHandle kNoFolder = -1;

// Whether every level down to the folder must stay held (Win32, which
// makes files by path) or the deepest alone will do (POSIX).
#ifdef _WIN32
static const bool kHoldEveryFolderLevel = true;
#else
static const bool kHoldEveryFolderLevel = false;
#endif

// The destination itself, links followed: where it is, is the caller's choice.
FolderHandle PlatformOpenFolder(const WideChar* path);

enum FolderOpenResult { kFolderOpened, kFolderMade, kFolderIsLink, kFolderIsFile, kFolderOpenFailed };
// Opens the level `name` of `parent` (`path`: the same level as a whole
// path, for systems that open by path), never through a link: kFolderOpened,
// or kFolderMade when this call made it (it was missing); kFolderIsLink
// when the level is a symbolic link, junction or other reparse point,
// kFolderIsFile (with a "not a folder" error) when it is no folder,
// kFolderOpenFailed with the system's error otherwise (that of the call
// that failed: making the level, when that was the one). With `create`, a
// missing level is made first.
FolderHandle PlatformOpenFolderIn(FolderHandle parent, const WideChar* name, const WideChar* path, bool create,
                                  FolderOpenResult& result);
void PlatformCloseFolder(FolderHandle folder);

// What `name` in `parent` is; a link is never followed.
PathKind PlatformPathKindIn(FolderHandle parent, const WideChar* name, const WideChar* path);
// Removes the file or link (to a folder too) `name` in `parent`; the
// caller knows it is no folder. 0 when it is gone, else the system's error.
uint32_t PlatformRemoveIn(FolderHandle parent, const WideChar* name, const WideChar* path);
// Renames `from` in `parent` to `to` there (`fromPath`, `toPath`: the same
// as whole paths). With `replace`, a file or link of that name is replaced
// (the link itself, never what it points to); without, the rename fails
// when anything of that name is there. 0 when done, else the system's error.
uint32_t PlatformRenameIn(FolderHandle parent, const WideChar* from, const WideChar* fromPath, const WideChar* to,
                          const WideChar* toPath, bool replace);
// Makes `name` in `parent` a new file open for writing; fails when anything
// of that name is there (a link put there meanwhile is not written
// through). POSIX: with the permission bits of `mode` (none given: read and
// write for all), less the umask.
FileHandle PlatformCreateFileIn(FolderHandle parent, const WideChar* name, const WideChar* path, uint32_t mode);
// The modification (and access) time of an open file.
bool PlatformSetFileTimeOf(FileHandle file, int64_t unixTime);
#ifndef _WIN32
// The permission bits of an open file or folder (Windows has none).
bool PlatformSetModeOf(FileHandle file, uint32_t mode);
#endif
// Sets the time and, unless `mode` is 0, the permission bits of the folder
// `name` in `parent`, never through a link (kivosfx extract, once what it
// holds is in place; the stub never links this).
bool PlatformFinishFolderIn(FolderHandle parent, const WideChar* name, const WideChar* path, int64_t unixTime,
                            uint32_t mode);

// Tells the desktop shell that something was created; no effect on POSIX.
enum ShellEvent { kShellCreated, kShellFolderCreated };
void PlatformNotifyShell(ShellEvent event, const WideChar* path);

// ---- walking folders (kivosfx create; the stub never links these) ------

enum FileKind { kKindMissing = 0, kKindFile, kKindFolder, kKindLink, kKindSpecial };

struct FileFacts {
    FileKind kind;       // a link (or other reparse point) is never followed
    uint64_t size;       // files only
    int64_t modified;    // seconds since 1970 UTC
    uint64_t device;     // device and file number together name the file;
    uint64_t fileNumber; // both 0 where the system does not say cheaply
    // The type and permission bits as Unix has them (st_mode: 0100644, 040755
    // ...); Windows gives 0644 or 0444 (read-only) for files, 0755 for folders.
    uint16_t mode;
    bool hasOwner;       // POSIX: the ids below are the file's
    uint32_t userId;
    uint32_t groupId;
};

// False (with the system's error set) when the path cannot be looked at.
bool PlatformFileFacts(const WideChar* path, FileFacts& facts);
// The same for what standard output is (`kivosfx create -o - > x.lzh`
// must not take in x.lzh while it is written).
bool PlatformStandardOutputFacts(FileFacts& facts);

// The names of a user and of a group, as the system's account database
// has them (UTF-8 or the locale's bytes); false when it has none.
bool PlatformUserName(uint32_t userId, ByteBuffer& name);
bool PlatformGroupName(uint32_t groupId, ByteBuffer& name);


// Opens for reading the file the walk found at `path` (`found`: a file,
// its identity), and only that file: never through a link there, never
// waiting on a pipe, and not when another file has taken its place (same
// device and file number, where `found` knows them). kInvalidFile with
// `same` false when what is there now is not that file; with `same` true
// and the system's error set when it cannot be opened.
FileHandle PlatformOpenFileAsFound(const WideChar* path, const FileFacts& found, bool& same);

typedef void (*FolderVisitor)(void* context, const WideChar* name, uint32_t length);

// The walk holds every folder it is in and looks at what a folder holds
// relative to it, so that a level exchanged for a link after it was seen
// is never followed. `path` is the same place as a whole path, for systems
// that look by path (Win32, where every held level keeps its name: it
// cannot be renamed or removed while held). `parent` kNoFolder: `name` is
// a path from the current folder, whose levels above the last are the
// caller's choice and followed.
//
// Opens the folder `name` of `parent`, never through a link there (the
// system's error set: ELOOP or ENOTDIR when a link or no folder is there
// now), and says what was opened.
FolderHandle PlatformOpenWalkFolder(FolderHandle parent, const WideChar* name, const WideChar* path,
                                    FileFacts& facts);
// What `name` in `parent` is, a link never followed; as PlatformFileFacts.
bool PlatformFileFactsIn(FolderHandle parent, const WideChar* name, const WideChar* path, FileFacts& facts);
// Whether this process may open the file `name` of `parent` for reading;
// false with the system's error set when not. Cheaper than opening it where
// the system can say so without.
bool PlatformCanReadFileIn(FolderHandle parent, const WideChar* name, const WideChar* path);
// Calls visit for every name in the held folder other than "." and "..",
// in the order the system gives; false (with the system's error set) when
// it cannot be listed.
bool PlatformListHeldFolder(FolderHandle folder, const WideChar* path, FolderVisitor visit, void* context);

// UTF-16 to a narrow code page; false when a character has no form there
// that converts back to itself (no best-fit look-alikes, no '?').
bool PlatformWideToNarrow(const WideChar* text, uint32_t count, uint32_t codePage, ByteBuffer& out);

// ---- errors, text, system ------------------------------------------------

// The system's description of an error code (PlatformLastErrorCode's, or
// one kept from earlier); the calling thread's last error stays as it was.
void PlatformErrorText(uint32_t code, WideString& out);
// The calling thread's last error, and a way to set it.
uint32_t PlatformLastErrorCode();
void PlatformSetLastErrorCode(uint32_t code);

// Windows code page numbers name the narrow character sets; 0 is the
// system's own (the ANSI code page on Windows, the locale's character set on
// POSIX).
static const uint32_t kCodePageSystem = 0;
static const uint32_t kCodePageShiftJis = 932;
static const uint32_t kCodePageUtf8 = 65001;

// Converts n bytes in a narrow code page to UTF-16. Bytes that do not
// convert still give units (never an empty result for non-empty input, never
// a separator or NUL that was not in the input).
void PlatformNarrowToWide(const char* bytes, uint32_t count, uint32_t codePage, WideString& out);
// Whether the system can convert from this code page.
bool PlatformCodePageAvailable(uint32_t codePage);


// Seconds west of UTC of local standard time (the C runtime's timezone).
int32_t PlatformTimezoneSeconds();

// Path of the running program; empty on failure.
bool PlatformModulePath(WideString& out);

// File-system path of a shell special folder (CSIDL); empty when unknown.
void PlatformSpecialFolderPath(int csidl, WideString& out);

// Ends the process at once: allocation failures are not recoverable.
[[noreturn]] void PlatformOutOfMemory();
[[noreturn]] void PlatformExit(int status);
