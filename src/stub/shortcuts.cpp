// After a clean extraction: shell links to one extracted file in the Start
// menu, on the desktop and in Send To, and opening one extracted file. Every
// failure here is silent; the program ends right after either way.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>
#include <shobjidl.h>

#include "base/folder_helpers.h"
#include "extract/paths.h"
#include "stub/stub_app.h"

namespace {

const CLSID kShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kShellLinkInterface = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kPersistFileInterface = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The file name of a path without its folder and extension, as the runtime's
// path splitter sees it: the folder ends at the last slash or backslash (or
// the drive's colon), the extension starts at the last dot after it.
void AppendBaseName(WideString& out, const WideChar* path) {
    const WideChar* name = path;
    if (path[0] && path[1] == u':') name = path + 2;
    for (const WideChar* p = name; *p; ++p) {
        if (*p == u'\\' || *p == u'/') name = p + 1;
    }
    const WideChar* end = name + WideLength(name);
    for (const WideChar* p = end; p > name;) {
        if (*--p == u'.') {
            end = p;
            break;
        }
    }
    WideString base;
    base.Assign(name, static_cast<uint32_t>(end - name));
    out.Append(base);
}

// Composed paths of MAX_PATH units or more are not made at all: a link cut
// to fit would point somewhere else.
bool Fits(const WideString& path) { return path.Length() < MAX_PATH; }

void SaveShortcut(StubApp& app, int csidl, IShellLinkW* link, IPersistFile* file) {
    const SfxSettings& settings = app.settings;
    WideString linkPath = SpecialFolderPath(csidl);
    if (linkPath.IsEmpty() && csidl == CSIDL_COMMON_PROGRAMS) linkPath = SpecialFolderPath(CSIDL_PROGRAMS);
    // No such folder on this system: the link is not saved anywhere else.
    if (linkPath.IsEmpty()) return;
    linkPath.Append(u"\\");
    if (!settings.shortcutName.IsEmpty()) {
        linkPath.Append(settings.shortcutName);
    } else {
        AppendBaseName(linkPath, settings.shortcutTarget.Text());
    }
    linkPath.Append(u".lnk");

    WideString target(app.extractTo);
    target.EnsureTrailing(u'\\');
    target.Append(settings.shortcutTarget);
    if (!Fits(linkPath) || !Fits(target)) return;

    link->SetPath(Wide(target));
    link->SetIconLocation(Wide(target), 0);
    link->SetWorkingDirectory(Wide(app.extractTo));
    file->Save(Wide(linkPath), TRUE);
}

}  // namespace

void CreateShortcut(StubApp& app, int csidl) {
    if (FAILED(CoInitialize(nullptr))) return;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER,
                                   kShellLinkInterface, reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(kPersistFileInterface, reinterpret_cast<void**>(&file)))) {
            SaveShortcut(app, csidl, link, file);
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
}

void CreateShortcuts(StubApp& app) {
    const SfxSettings& settings = app.settings;
    if (settings.startMenuOption & OPTION_WANTED) CreateShortcut(app, CSIDL_COMMON_PROGRAMS);
    if (settings.desktopOption & OPTION_WANTED) CreateShortcut(app, CSIDL_COMMON_DESKTOPDIRECTORY);
    if (settings.sendToOption & OPTION_WANTED) CreateShortcut(app, CSIDL_SENDTO);
}

void RunAfterExtraction(StubApp& app) {
    // The run file as cleaned: the file that was extracted.
    WideString path = JoinPath(app.extractTo, app.settings.runFile);
    if (!Fits(path)) return;
    // It starts in the destination, named here: the setup's own current
    // directory is the folder it was started from.
    ShellExecuteW(app.mainWindow, nullptr, Wide(path), nullptr, Wide(app.extractTo), SW_SHOWNORMAL);
}
