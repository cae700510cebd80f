// The main window: a small pop-up with the entry name, a progress bar and an
// abort button. It runs the whole sequence from private messages: the
// destination dialog, the worker, and the end (shortcuts and run step).
#include "stub/stub_app.h"  // windows.h before the other system headers

#include <commctrl.h>
#include <shlwapi.h>

#include "base/folder_helpers.h"
#include "base/platform.h"
#include "extract/destination.h"
#include "extract/paths.h"
#include "stub/resources/resource.h"
#include "stub/stub_texts.h"

namespace {

StubApp* currentApp;

void OnStart(HWND window) {
    StubApp& app = *currentApp;
    if (app.settings.present && !app.silent) {
        INT_PTR result = DialogBoxParamW(appInstance, MAKEINTRESOURCEW(IDD_DESTINATION), window,
                                         DestinationDialogProc, reinterpret_cast<LPARAM>(&app));
        if (result != 0) {
            DestroyWindow(window);
            return;
        }
    }
    SetWindowTextW(window, Wide(app.settings.title));
    if (!app.silent) ShowWindow(window, SW_SHOW);
    if (!StartExtraction(app)) DestroyWindow(window);
}

void OnFinished(HWND window) {
    StubApp& app = *currentApp;
    // Shortcuts and the run step only after a clean run, and the run step
    // only opens a file this run wrote: never one of that name found there.
    if (!app.failed) {
        if (app.settings.present) CreateShortcuts(app);
        if (!app.silent && app.runFileExtracted) RunAfterExtraction(app);
    } else {
        app.exitCode = kExitFailed;
    }
    DestroyWindow(window);
}

void OnAborted(HWND window) {
    StubApp& app = *currentApp;
    // The engine removed the file it was writing; finished files stay.
    if (app.failed) app.exitCode = kExitFailed;
    DestroyWindow(window);
}

void OnClose(HWND window) {
    // While the worker runs it reads the archive file and the settings that
    // the entry function frees at the end; closing therefore asks it to stop
    // like the abort button does, and the window goes when it reports.
    if (currentApp && currentApp->workerThread && WaitForSingleObject(currentApp->workerThread, 0) != WAIT_OBJECT_0) {
        currentApp->cancel.Cancel();
        return;
    }
    DestroyWindow(window);
}

}  // namespace

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        currentApp = static_cast<StubApp*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        return 0;
    case WM_SFX_START:
        OnStart(window);
        return 0;
    case WM_SFX_FILE: {
        WideString path(reinterpret_cast<const WideChar*>(lParam));
        ShowFileName(*currentApp, path);
        return 0;
    }
    case WM_SFX_FINISHED:
        OnFinished(window);
        return 0;
    case WM_SFX_ABORTED:
        OnAborted(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_ABORT) currentApp->cancel.Cancel();
        return 0;
    case WM_CLOSE:
        OnClose(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void ShowFileName(StubApp& app, const WideString& path) {
    HWND label = app.fileLabel;
    HDC dc = GetDC(label);
    if (!dc) return;
    WideChar buffer[MAX_PATH];
    const WideChar* text = path.Text();
    uint32_t length = path.Length();
    if (length < MAX_PATH) {
        CopyToBuffer(buffer, MAX_PATH, text);
    } else {
        // Keep the end, where the file name is; compaction then takes what it
        // needs out of the middle.
        CopyToBuffer(buffer + 3, MAX_PATH - 3, text + length - (MAX_PATH - 4));
        buffer[0] = buffer[1] = buffer[2] = u'.';
    }
    wchar_t* units = reinterpret_cast<wchar_t*>(buffer);
    RECT client;
    GetClientRect(label, &client);
    // Measure with the label's own font, or the path is cut for a wider one.
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    PathCompactPathW(dc, units, static_cast<UINT>(client.right - client.left));
    SelectObject(dc, previous);
    SetWindowTextW(label, units);
    ReleaseDC(label, dc);
}

bool PrepareStubDestination(StubApp& app) {
    // The folder becomes the current directory as well: the program opened
    // by the run step starts there.
    if (!PrepareDestination(app.destination) || !PlatformSetCurrentDirectory(app.destination.Text())) {
        if (!app.silent) MessageBoxW(app.mainWindow, Wide(kTextNoFolder), nullptr, MB_ICONEXCLAMATION);
        app.exitCode = kExitNoFolder;
        return false;
    }
    app.extractTo = CurrentDirectoryPath();
    return true;
}

bool StartExtraction(StubApp& app) {
    if (!PrepareStubDestination(app)) return false;
    app.runFileCleaned = app.settings.runFile;
    SanitiseEntryPath(app.runFileCleaned, kSlash);
    app.workerThread = CreateThread(nullptr, 0, ExtractionWorker, &app, 0, nullptr);
    if (!app.workerThread) {
        if (!app.silent) ShowLastError();
        app.exitCode = kExitFailed;
        return false;
    }
    return true;
}
