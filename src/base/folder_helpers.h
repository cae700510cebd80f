// Folder helpers shared by start-up, the worker, the dialog and the shortcuts.
#pragma once

#include "base/wide_string.h"

// The fixed path buffers of the Windows program: MAX_PATH units including the
// terminator.
static const uint32_t kPathBufferUnits = 260;

// Appends a backslash to a zero-terminated path in a buffer of `capacity`
// units unless the path is empty or already ends in one. False (and the
// buffer unchanged) when there is no room for it.
bool AppendBackslash(WideChar* buffer, uint32_t capacity);

// The process's current directory.
WideString CurrentDirectoryPath();

// The file-system path of a special folder (CSIDL), or an empty string.
WideString SpecialFolderPath(int csidl);

// Copies at most capacity - 1 units of `source` and a terminator, like
// lstrcpynW; the rest of the buffer is cleared.
void CopyToBuffer(WideChar* buffer, uint32_t capacity, const WideChar* source);
