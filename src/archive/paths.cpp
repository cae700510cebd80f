#include "archive/paths.h"

#include "platform/platform.h"

void ReplaceSeparators(WideString& text, WideChar separator) {
    if (!text.text) return;
    for (WideChar* unit = text.text; *unit; ++unit) {
        if (*unit == kBackslash || *unit == kSlash || *unit == 0xFFFF) *unit = separator;
    }
}

bool CutAtLastBackslash(WideString& path) {
    uint32_t length = path.Length();
    for (uint32_t i = length; i-- > 0;) {
        if (IsSeparator(path.text[i])) {
            path.text[i] = 0;
            return true;
        }
    }
    return false;
}

bool ParentFolder(WideString& path) {
    uint32_t length = path.Length();
    if (length == 0) return false;
    if (IsSeparator(path.text[length - 1])) --length;
    for (uint32_t i = length; i-- > 1;) {
        if (!IsSeparator(path.text[i])) continue;
        if (path.text[i - 1] == u':') return false;
        WideString parent;
        parent.Assign(path.text, i);
        path = parent;
        return true;
    }
    return false;
}

bool CreateFolderTree(const WideString& path, bool notify) {
    CreateFolderResult result = PlatformCreateFolder(path.Text());
    if (result == kFolderExists) return true;
    if (result == kFolderFailed) {
        uint32_t error = PlatformLastErrorCode();
        WideString parent(path);
        if (!ParentFolder(parent)) {
            PlatformSetLastErrorCode(error);
            return false;
        }
        if (!CreateFolderTree(parent, false)) return false;
        result = PlatformCreateFolder(path.Text());
        if (result == kFolderExists) return true;
        if (result == kFolderFailed) return false;
    }
    if (notify) PlatformNotifyShell(kShellFolderCreated, path.Text());
    return true;
}
