/*
 * Makes the destination the current directory. Only when changing into it fails is the folder
 * created, together with its missing parents, before trying again.
 */
#include "install/prepare_destination.h"

#include "app/host.h"
#include "app/sfx_app.h"
#include "archive/paths.h"
#include "platform/platform.h"

bool PrepareDestination(SfxApp& app, const WideString& path) {
    if (PlatformSetCurrentDirectory(path.Text())) return true;
    // No fixed buffer: a destination of any length gets its backslash.
    WideString folder(path);
    if (!folder.IsEmpty()) folder.EnsureTrailing(kBackslash);
    // An empty path that is not already usable fails with the warning.
    if (folder.IsEmpty() || !CreateFolderTree(folder, false)) {
        if (app.host) app.host->ShowWarning(u"フォルダを作成できません");
        return false;
    }
    PlatformSetCurrentDirectory(path.Text());
    return true;
}
