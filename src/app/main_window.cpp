// The main window: a small pop-up with the entry name, a progress bar and an
// abort button. It runs the whole sequence from private messages: the
// destination dialog, the worker, and the end (shortcuts and run step, or
// the removal of a partly written file).
#include "app/stub_window.h"

#include <commctrl.h>
#include <shlwapi.h>

#include "archive/worker.h"
#include "common/folder_helpers.h"
#include "install/prepare_destination.h"
#include "resources/resource.h"

namespace {

DWORD WINAPI ExtractionWorker(void* parameter) {
    RunExtraction(*static_cast<SfxApp*>(parameter));
    return 0;
}

void OnStart(HWND window) {
    SfxApp& app = *currentApp;
    if (app.settings.present) {
        INT_PTR result = DialogBoxParamW(appInstance, MAKEINTRESOURCEW(IDD_DESTINATION), window,
                                         DestinationDialogProc, reinterpret_cast<LPARAM>(&app));
        if (result != 0) {
            DestroyWindow(window);
            return;
        }
    }
    SetWindowTextW(window, Wide(app.settings.title));
    ShowWindow(window, SW_SHOW);
    if (!StartExtraction(app)) DestroyWindow(window);
}

void OnFinished(HWND window) {
    SfxApp& app = *currentApp;
    if (!app.errorFlag) {
        if (app.settings.present) CreateShortcuts(app);
        if (!app.settings.runFile.IsEmpty()) RunAfterExtraction(app);
    }
    DestroyWindow(window);
}

void OnAborted(HWND window) {
    SfxApp& app = *currentApp;
    // The engine clears currentOutput once an entry is complete, so a finished
    // file is never removed here.
    if (!app.currentOutput.IsEmpty()) DeleteFileW(Wide(app.currentOutput));
    DestroyWindow(window);
}

void OnClose(HWND window) {
    // While the worker runs it reads the archive file and the settings that
    // the entry function frees at the end; closing therefore asks it to stop
    // like the abort button does, and the window goes when it reports.
    if (currentApp && HostOf(*currentApp).workerThread) {
        RequestAbort(currentApp->progress);
        return;
    }
    DestroyWindow(window);
}

}  // namespace

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        currentApp = static_cast<SfxApp*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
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
        if (LOWORD(wParam) == IDC_ABORT) RequestAbort(currentApp->progress);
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

void ShowFileName(SfxApp& app, const WideString& path) {
    HWND label = HostOf(app).fileLabel;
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

bool StartExtraction(SfxApp& app) {
    if (!PrepareDestination(app, app.destination)) return false;
    WindowHost& host = HostOf(app);
    host.workerThread = CreateThread(nullptr, 0, ExtractionWorker, &app, 0, nullptr);
    if (!host.workerThread) {
        ShowLastError();
        return false;
    }
    return true;
}
