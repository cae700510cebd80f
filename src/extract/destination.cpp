/*
 * Gets the destination folder ready: an empty path fails with a not-found code, an existing folder
 * is used as it is, and anything else has its folder tree made.
 */
#include "extract/destination.h"

#include "base/platform.h"
#include "extract/paths.h"

bool PrepareDestination(const WideString& path) {
    if (path.IsEmpty()) {
        PlatformSetLastErrorCode(2);  // ENOENT and ERROR_FILE_NOT_FOUND alike
        return false;
    }
    // A path that is too long is refused before the system is asked anything about it.
    if (PlatformPathTooLong(path.Text())) return false;
    if (PlatformPathKind(path.Text()) == kPathFolder) return true;
    return CreateFolderTree(path, false);
}
