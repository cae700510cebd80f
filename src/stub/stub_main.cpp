// The program's entry, its command line, its one-time set-up and the message loop.
#include "stub/stub_app.h"

#include <commctrl.h>

#include "base/platform.h"
#include "extract/paths.h"
#include "stub/resources/resource.h"
#include "stub/stub_texts.h"

HINSTANCE appInstance;

// In a section of its own, so that `build` and the readers of a setup find
// it through the headers. A stub no setup was built from says no block.
__attribute__((section(".kivo"), used)) extern const volatile SetupRecord kSetupRecord = {
    {kSetupRecordMagic[0], kSetupRecordMagic[1], kSetupRecordMagic[2], kSetupRecordMagic[3], kSetupRecordMagic[4],
     kSetupRecordMagic[5], kSetupRecordMagic[6], kSetupRecordMagic[7]},
    0, 0, 0, kLanguageAuto, 0, {0, 0, 0, 0, 0, 0}};

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

// The switches after the program's name: /S, /? and /D=PATH, which takes the
// rest of the line (so that it may hold spaces). Anything else is ignored,
// as installers of this kind do.
void ReadCommandLine(StubApp& app, const wchar_t* line) {
    if (*line == L'"') {
        for (++line; *line && *line != L'"'; ++line) {}
        if (*line) ++line;
    } else {
        while (*line && !IsSpace(*line)) ++line;
    }
    for (;;) {
        while (IsSpace(*line)) ++line;
        if (!*line) return;
        // /D= whole, or in quotes as shells write an argument with spaces
        // ("/D=C:\\Program Files\\App", or /D="C:\\Program Files\\App").
        const wchar_t* d = line[0] == L'"' ? line + 1 : line;
        if (d[0] == L'/' && (d[1] == L'D' || d[1] == L'd') && d[2] == L'=') {
            // Trailing spaces and quotes, and a quote before the path: no
            // folder name ends in a quote or starts with one.
            const wchar_t* path = d + 3;
            uint32_t length = WideLength(reinterpret_cast<const WideChar*>(path));
            while (length > 0 && (IsSpace(path[length - 1]) || path[length - 1] == L'"')) --length;
            if (length > 0 && path[0] == L'"') {
                ++path;
                --length;
            }
            app.destination.Assign(reinterpret_cast<const WideChar*>(path), length);
            app.folderGiven = true;
            return;
        }
        const wchar_t* end = line;
        while (*end && !IsSpace(*end)) ++end;
        if (end - line == 2 && line[0] == L'/') {
            if (line[1] == L'S' || line[1] == L's') app.silent = true;
            if (line[1] == L'?') app.usage = true;
        }
        line = end;
    }
}

bool LoadSettings(StubApp& app) {
    WideString programPath;
    if (!PlatformModulePath(programPath)) {
        ShowLastError(app);
        return false;
    }
    // Where build put the block: the stub's own constant, no search.
    uint32_t settingsAt = kSetupRecord.settingsOffset;
    if (settingsAt == 0) return false;
    app.archiveFile.Open(programPath.Text(), kOpenReadExisting);
    if (!app.archiveFile.IsOpen() || app.archiveFile.SeekTo(settingsAt, kSeekBegin) < 0) {
        ShowLastError(app);
        return false;
    }
    FileSource source(app.archiveFile);
    SfxSettings& settings = app.settings;
    if (!ReadSettings(settings, source)) return false;
    if (!app.folderGiven) app.destination = settings.defaultFolder;
    // A settings block written by another tool may hold anything. The run
    // file and the shortcuts' target are cleaned as the entries' names are,
    // so that they name what was extracted; one that would lead out of the
    // destination, or a shortcut name with a folder in it, drops its step
    // (the dialog's boxes are then off and disabled).
    if (CleanSettingPath(settings.runFile, false) != SettingPathProblem::kNone) settings.runFile.Assign(u"");
    if (CleanSettingPath(settings.shortcutTarget, false) != SettingPathProblem::kNone ||
        CleanSettingPath(settings.shortcutName, true) != SettingPathProblem::kNone) {
        settings.startMenuOption = settings.desktopOption = settings.sendToOption = 0;
    }
    ReplaceSeparators(settings.runFile, kBackslash);
    ReplaceSeparators(settings.shortcutTarget, kBackslash);
    return true;
}

bool InitApplication(StubApp& app, HINSTANCE instance) {
    appInstance = instance;
    INITCOMMONCONTROLSEX controls = {sizeof controls, 0xFF};
    if (!InitCommonControlsEx(&controls)) {
        ShowLastError(app);
        return false;
    }
    if (!LoadSettings(app)) return false;

    // The main window is a dialog made from a template (laid out in dialog
    // units, so it scales with the screen) whose class is ours.
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kMainWindowClass;
    return RegisterClassExW(&windowClass) != 0;
}

int RunMessageLoop() {
    MSG message = {};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    // Value-initialised: every field starts at zero, which is each one's
    // starting state (kExitOk included).
    StubApp* app = new StubApp();
    // Until the settings say otherwise: the language Windows would choose.
    app->language = ChooseLanguage(kLanguageAuto);
    if (!LoadSystemFunctions(RestrictDllSearch())) {
        ShowLastError(*app);
        return kExitFailed;
    }
    ReadCommandLine(*app, GetCommandLineW());
    bool ready = InitApplication(*app, instance);
    app->language = ChooseLanguage(kSetupRecord.language);
    if (app->usage) {
        // In the setup's language and under its title, when it could be read.
        app->silent = false;
        Say(*app, nullptr, IDS_USAGE, MB_ICONINFORMATION);
        return kExitOk;
    }
    if (!ready || !CreateMainWindow(*app)) {
        delete app;
        return kExitFailed;
    }
    RunMessageLoop();
    int result = app->exitCode;
    // The worker has reported by now, or the loop was ended from outside.
    // In the second case it is stopped as the abort button stops it, so
    // that it removes the file it was writing; should it still not end,
    // the process ends with the application object alive rather than free
    // it under the worker.
    app->cancel.Cancel();
    if (app->workerThread && WaitForSingleObject(app->workerThread, 5000) != WAIT_OBJECT_0) {
        return result;
    }
    delete app;
    return result;
}
