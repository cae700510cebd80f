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

namespace {

// Where ParentFolder would cut `text` (its first `length` units): the index
// of the separator, or 0 when there is no parent to make.
uint32_t ParentCut(const WideChar* text, uint32_t length) {
    if (length == 0) return 0;
    if (IsSeparator(text[length - 1])) --length;
    for (uint32_t i = length; i-- > 1;) {
        if (!IsSeparator(text[i])) continue;
        return text[i - 1] == u':' ? 0 : i;
    }
    return 0;
}

}  // namespace

bool CreateFolderTree(const WideString& path, bool notify) {
    if (PlatformPathTooLong(path.Text())) return false;
    CreateFolderResult result = PlatformCreateFolder(path.Text());
    if (result == kFolderExists) return true;
    if (result == kFolderFailed) {
        // Up to the deepest parent that exists or can be made, then down
        // again one level at a time. One copy of the path whatever its depth:
        // archives can name folders tens of thousands of levels deep, and
        // neither the stack nor the memory may grow with that.
        WideString work(path);
        WideChar* text = work.text;
        uint32_t length = work.Length();
        uint32_t cut = length;
        for (;;) {
            uint32_t error = PlatformLastErrorCode();
            uint32_t parent = ParentCut(text, cut);
            if (parent == 0) {
                PlatformSetLastErrorCode(error);
                return false;
            }
            // Separators stay in `path`; the copy is cut with zeros.
            text[parent] = 0;
            cut = parent;
            result = PlatformCreateFolder(text);
            if (result != kFolderFailed) break;
        }
        while (cut < length) {
            text[cut] = path.text[cut];
            uint32_t next = cut + 1;
            while (next < length && text[next] != 0) ++next;
            if (PlatformCreateFolder(text) == kFolderFailed) return false;
            cut = next;
        }
        result = kFolderCreated;
    }
    if (notify) PlatformNotifyShell(kShellFolderCreated, path.Text());
    return true;
}

bool PathGoesThroughLink(const WideString& path) {
    if (path.IsEmpty()) return false;
    WideString prefix(path);
    WideChar* text = prefix.text;
    for (uint32_t i = 0; text[i]; ++i) {
        // A trailing separator (a folder entry) ends the last level, which
        // is the entry's own place and not a level it goes through.
        if (!IsSeparator(text[i]) || i == 0 || text[i + 1] == 0) continue;
        WideChar separator = text[i];
        text[i] = 0;
        PathKind kind = PlatformPathKind(text);
        text[i] = separator;
        if (kind == kPathLink) return true;
        // Below a level that does not exist yet there is nothing to follow.
        if (kind == kPathMissing) return false;
    }
    return false;
}
