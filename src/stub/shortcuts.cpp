// After a clean extraction: shell links to one extracted file in the Start
// menu, on the desktop and in Send To, and opening one extracted file. Every
// failure here is silent; the program ends right after either way.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>
#include <shobjidl.h>

#include "base/folder_helpers.h"
#include "stub/stub_app.h"

namespace {

const CLSID kShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kShellLinkInterface = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kPersistFileInterface = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A path buffer that refuses to grow past MAX_PATH units with the terminator:
// a composed path that does not fit is dropped, never cut or overrun.
struct PathBuffer {
    wchar_t units[MAX_PATH];
    int length;
    bool fits;

    PathBuffer() : length(0), fits(true) { units[0] = 0; }

    void Append(const wchar_t* text, int count) {
        if (!fits || length + count > MAX_PATH - 1) {
            fits = false;
            return;
        }
        for (int i = 0; i < count; ++i) units[length + i] = text[i];
        length += count;
        units[length] = 0;
    }
    void Append(const wchar_t* text) {
        Append(text, static_cast<int>(WideLength(reinterpret_cast<const WideChar*>(text))));
    }
    void Append(const WideString& text) { Append(Wide(text)); }
    // A backslash unless the text is empty or already ends in one.
    void AppendBackslash() {
        if (length > 0 && units[length - 1] != L'\\') Append(L"\\", 1);
    }
};

// The file name of a path without its folder and extension, as the runtime's
// path splitter sees it: the folder ends at the last slash or backslash (or
// the drive's colon), the extension starts at the last dot after it.
void AppendBaseName(PathBuffer& out, const wchar_t* path) {
    const wchar_t* name = path;
    if (path[0] && path[1] == L':') name = path + 2;
    for (const wchar_t* p = name; *p; ++p) {
        if (*p == L'\\' || *p == L'/') name = p + 1;
    }
    const wchar_t* end = name + WideLength(reinterpret_cast<const WideChar*>(name));
    for (const wchar_t* p = end; p > name;) {
        if (*--p == L'.') {
            end = p;
            break;
        }
    }
    out.Append(name, static_cast<int>(end - name));
}

// Where the link goes; false when the system has no such folder, and the
// link is then not saved anywhere else.
bool SpecialFolder(int csidl, PathBuffer& folder) {
    WideString path = SpecialFolderPath(csidl);
    if (path.IsEmpty() && csidl == CSIDL_COMMON_PROGRAMS) path = SpecialFolderPath(CSIDL_PROGRAMS);
    if (path.IsEmpty()) return false;
    folder.Append(path);
    return folder.fits;
}

void SaveShortcut(StubApp& app, int csidl, IShellLinkW* link, IPersistFile* file) {
    const SfxSettings& settings = app.settings;
    PathBuffer linkPath;
    if (!SpecialFolder(csidl, linkPath)) return;
    linkPath.Append(L"\\");
    if (!settings.shortcutName.IsEmpty()) {
        linkPath.Append(settings.shortcutName);
    } else {
        AppendBaseName(linkPath, Wide(settings.shortcutTarget));
    }
    linkPath.Append(L".lnk");

    PathBuffer target;
    target.Append(app.destination);
    target.AppendBackslash();
    target.Append(settings.shortcutTarget);
    if (!linkPath.fits || !target.fits) return;

    link->SetPath(target.units);
    link->SetIconLocation(target.units, 0);
    link->SetWorkingDirectory(Wide(app.destination));
    file->Save(linkPath.units, TRUE);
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
    PathBuffer path;
    path.Append(app.destination);
    path.Append(L"\\");
    path.Append(app.settings.runFile);
    if (!path.fits) return;
    ShellExecuteW(app.mainWindow, nullptr, path.units, nullptr, nullptr, SW_SHOWNORMAL);
}
