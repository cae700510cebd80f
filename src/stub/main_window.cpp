// The main window: a small pop-up with the entry name, a progress bar and an
// abort button. It runs the whole sequence from private messages: the
// destination dialog, the worker, and the end (shortcuts and run step).
#include "stub/stub_app.h"  // windows.h before the other system headers

#include "base/folder_helpers.h"
#include "base/platform.h"
#include "extract/destination.h"
#include "extract/paths.h"
#include "stub/resources/resource.h"
#include "stub/stub_texts.h"

// The class the progress window's template names (resources/stub.rc).
const wchar_t kMainWindowClass[] = L"KIVOSFXCLASS";

namespace {

StubApp* currentApp;

// A message about the destination in a box owned by `owner`, unless the
// program is silent: `format` with the system's inserts (%1, %2!I64u! ...)
// filled from `values`, so that numbers need no code of ours.
void SayFolderProblem(const StubApp& app, HWND owner, const WideChar* format, const DWORD_PTR* values) {
    if (app.silent) return;
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                   Wide(format), 0, 0, reinterpret_cast<wchar_t*>(&text), 0,
                   reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(values)));
    MessageBoxW(owner, text, nullptr, MB_ICONEXCLAMATION);
    LocalFree(text);
}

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
    if (!app.silent) {
        // Where the pointer is now: where the dialog was answered.
        PlaceNearPointer(window);
        ShowWindow(window, SW_SHOW);
    }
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
    // The engine removed the file it was writing; finished files stay. Not
    // everything was extracted, whether the stop came within an entry or
    // between two.
    currentApp->exitCode = kExitFailed;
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
    case WM_SFX_START:
        OnStart(window);
        return 0;
    case WM_SFX_FILE: {
        // The label shortens a long path in its middle by itself.
        SetWindowTextW(currentApp->fileLabel, reinterpret_cast<const wchar_t*>(lParam));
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
    return DefDlgProcW(window, message, wParam, lParam);
}

bool CreateMainWindow(StubApp& app) {
    // Set first: the window has no dialog procedure of its own to be told.
    currentApp = &app;
    HWND window = CreateDialogParamW(appInstance, MAKEINTRESOURCEW(IDD_PROGRESS), nullptr, nullptr, 0);
    if (!window) return false;
    app.mainWindow = window;
    app.fileLabel = GetDlgItem(window, IDC_FILE_LABEL);
    app.progressBar = GetDlgItem(window, IDC_PROGRESS_BAR);
    PostMessageW(window, WM_SFX_START, 0, 0);
    return true;
}

void PlaceNearPointer(HWND window) {
    POINT pointer;
    GetCursorPos(&pointer);
    MONITORINFO monitor;
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(pointer, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    RECT frame;
    GetWindowRect(window, &frame);
    LONG width = frame.right - frame.left;
    LONG height = frame.bottom - frame.top;
    // Centred under the pointer, then pulled inside; a window larger than
    // the work area keeps its top left corner (caption, system menu) on it.
    LONG x = pointer.x - width / 2;
    LONG y = pointer.y + 32;
    if (x > work.right - width) x = work.right - width;
    if (y > work.bottom - height) y = work.bottom - height;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool PrepareStubDestination(StubApp& app, HWND owner) {
    // Resolved once, here, to an absolute path: a relative folder means one
    // below the folder the program was started from (it never changes its
    // current directory), and everything after works from this path alone.
    WideString& full = app.extractTo;
    const wchar_t* typed = Wide(app.destination);
    DWORD units = app.destination.IsEmpty() ? 0 : GetFullPathNameW(typed, 0, nullptr, nullptr);
    full.Resize(units + 1);
    if (units) GetFullPathNameW(typed, units, reinterpret_cast<wchar_t*>(full.text), nullptr);
    app.madeDestination = PlatformPathKind(full.Text()) == kPathMissing;
    // Before anything is made: an archive whose entries declare more than
    // the volume has free would stop half-way, so it does not start, and
    // the user may pick another folder. Free space that cannot be read
    // blocks nothing.
    wchar_t volume[MAX_PATH];
    ULARGE_INTEGER space;
    if (units && GetVolumePathNameW(Wide(full), volume, MAX_PATH) &&
        GetDiskFreeSpaceExW(volume, &space, nullptr, nullptr)) {
        uint64_t free = space.QuadPart;
        HeaderReader reader;
        FileSource source(app.archiveFile);
        uint64_t needed = SumOriginalSizes(source, reader, app.cancel);
        if (needed > free) {
            const DWORD_PTR values[] = {reinterpret_cast<DWORD_PTR>(full.Text()), needed, free};
            SayFolderProblem(app, owner, kTextNoSpace, values);
            return false;
        }
    }
    if (PrepareDestination(full)) return true;
    // Which folder, and the system's reason: the user may then correct it.
    WideString reason;
    PlatformErrorText(PlatformLastErrorCode(), reason);
    const DWORD_PTR values[] = {reinterpret_cast<DWORD_PTR>((units ? full : app.destination).Text()),
                                reinterpret_cast<DWORD_PTR>(reason.Text())};
    SayFolderProblem(app, owner, kTextNoFolder, values);
    return false;
}

bool StartExtraction(StubApp& app) {
    // The dialog has prepared the folder already; without it, it is done here.
    if (app.extractTo.IsEmpty() && !PrepareStubDestination(app, app.mainWindow)) {
        app.exitCode = kExitNoFolder;
        return false;
    }
    app.workerThread = CreateThread(nullptr, 0, ExtractionWorker, &app, 0, nullptr);
    if (!app.workerThread) {
        if (!app.silent) ShowLastError();
        app.exitCode = kExitFailed;
        return false;
    }
    return true;
}
