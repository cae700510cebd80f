// Path operations on WideString that serve files and folders.
#pragma once

#include "base/wide_string.h"

inline bool IsSeparator(WideChar unit) { return unit == kBackslash || unit == kSlash; }

// What joins a folder and a name on this system.
#ifdef _WIN32
static const WideChar kPathSeparator = kBackslash;
#else
static const WideChar kPathSeparator = kSlash;
#endif

// Removes what could lead outside the destination: leading separators and
// dots, runs of two dots after a separator or colon, a drive, colons (which
// become '_'), empty folder levels and any level made only of dots and spaces
// other than ".". Both '/' and '\' count as separators, whatever `separator`
// says. False when the result still fails IsContainedPath, which no input is
// known to do: the entry must then not be written.
bool SanitiseEntryPath(WideString& path, WideChar separator);
// True when the path is relative, without drive, UNC or device prefix, and
// without a level that could climb out of the folder it is joined to.
bool IsContainedPath(const WideString& path);
// Why a path from the settings block (the run file, the shortcuts' target or
// their name) cannot name a place below the destination.
enum class SettingPathProblem : uint8_t {
    kNone,
    kClimbs,     // a level that leads up: "..", or "..." and the like, which Windows reads so
    kRooted,     // a leading separator: absolute, UNC ("\\server") or device ("\\.\")
    kColon,      // a drive ("C:"), a stream or a device ("NUL:")
    kSeparator,  // a shortcut name that holds a folder level
    kWindowsName,  // a level Windows takes for a device or cannot hold (IsWindowsReservedPath)
};
// Checks a path from the settings and cleans it as an entry's name is
// cleaned (SanitiseEntryPath: doubled separators go), so that it names the
// place its entry is extracted to. `singleName`: a file name without folders
// (the shortcuts' name). The path is left as it was when there is a problem:
// nothing may then be made from it. An empty path is no problem.
SettingPathProblem CleanSettingPath(WideString& path, bool singleName);

// True when Windows would take a level of the (cleaned, relative) path for
// a device, or cannot hold it: a device name (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, CONIN$, CONOUT$, in any case, with any extension or trailing
// spaces), or a level holding < > : " | ? * or a control character. Writing
// such an entry would reach a device or fail late, never make the file.
bool IsWindowsReservedPath(const WideString& path);
// `folder`, a separator unless it ends in one, and `relative` (the folder
// alone when `relative` is empty).
WideString JoinPath(const WideString& folder, const WideString& relative);

// Every backslash, slash and U+FFFF becomes `separator`.
void ReplaceSeparators(WideString& text, WideChar separator);
// Cuts the path at its last separator (either kind); false when it has none.
bool CutAtLastBackslash(WideString& path);
// The path becomes its parent folder; false when it has none (a drive root,
// "/" or a single name is never split further).
bool ParentFolder(WideString& path);
// Creates the folder and every missing parent. True when made, or when
// something of that name already exists. The last error is that of the last
// failed call when false.
bool CreateFolderTree(const WideString& path, bool notify);
