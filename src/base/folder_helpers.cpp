/*
 * Small helpers for the fixed WideChar path buffers, plus wrappers over the platform's folder
 * queries that turn an unset result into an empty string.
 */
#include "base/folder_helpers.h"

#include <string.h>

#include "base/platform.h"

bool AppendBackslash(WideChar* buffer, uint32_t capacity) {
    uint32_t length = WideLength(buffer);
    if (length == 0 || buffer[length - 1] == kBackslash) return true;
    // Room is needed for the backslash and a new terminator: with capacity 260, a path of 258
    // units fits and one of 259 does not.
    if (length + 2 > capacity) return false;
    buffer[length] = kBackslash;
    buffer[length + 1] = 0;
    return true;
}

WideString CurrentDirectoryPath() {
    WideString path;
    PlatformCurrentDirectory(path);
    if (!path.IsSet()) path.Assign(u"");
    return path;
}

WideString SpecialFolderPath(int csidl) {
    WideString path;
    PlatformSpecialFolderPath(csidl, path);
    if (!path.IsSet()) path.Assign(u"");
    return path;
}

void CopyToBuffer(WideChar* buffer, uint32_t capacity, const WideChar* source) {
    // Clearing the whole buffer first leaves the copy terminated whatever its length, and leaves
    // an empty string for a null source.
    memset(buffer, 0, capacity * sizeof(WideChar));
    if (!source || capacity == 0) return;
    for (uint32_t i = 0; i + 1 < capacity && source[i]; ++i) buffer[i] = source[i];
}
