// Path operations on WideString that serve files and folders.
#pragma once

#include "common/wide_string.h"

inline bool IsSeparator(WideChar unit) { return unit == kBackslash || unit == kSlash; }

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
// True when a folder level of the path, other than its last, is an existing
// link (symbolic link, junction, reparse point): writing there would land
// wherever the link points.
bool PathGoesThroughLink(const WideString& path);
