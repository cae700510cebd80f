// The main window: a small pop-up with the entry name, a progress bar and an
// abort button. It runs the whole sequence from private messages: the
// destination dialog, the worker, and the end (shortcuts and run step).
#include "stub/stub_app.h"  // windows.h before the other system headers

#include "base/folder_helpers.h"
#include "base/platform.h"
#include "extract/destination.h"
#include "extract/paths.h"
#include "extract/progress.h"
#include "stub/resources/resource.h"
#include "stub/stub_texts.h"

// The class the progress window's template names (resources/stub.rc).
const wchar_t kMainWindowClass[] = L"KIVOSFXCLASS";

namespace {

StubApp* currentApp;

// The worker's last message: the end of a clean or failed run, or of one
// the user stopped. A run the user asked to stop ends as stopped even when
// its last entry was done before the answer: nothing of it stays.
void OnEnded(HWND window) {
    StubApp& app = *currentApp;
    if (app.cancel.Cancelled()) {
        UndoRun(app);
        app.exitCode = kExitAborted;
        Say(app, window, IDS_STOPPED_REMOVED, MB_ICONINFORMATION);
    } else if (app.failed) {
        // The entry's own message has been shown; the run is taken back.
        UndoRun(app);
        app.exitCode = kExitFailed;
        Say(app, window, IDS_FAILED_REMOVED, MB_ICONEXCLAMATION);
    } else {
        // Shortcuts and the run step only after a clean run, and the run
        // step only opens a file this run wrote: never one of that name
        // found there. Without a run step, a word says where it all went
        // (a setup with a dialog: one without settings asks nothing and
        // says nothing).
        if (app.settings.present) CreateShortcuts(app);
        if (!app.silent && app.runFileExtracted) {
            RunAfterExtraction(app);
        } else if (app.settings.present && !(kSetupRecord.flags & kSetupFlagNoFinishMessage)) {
            const DWORD_PTR values[] = {reinterpret_cast<DWORD_PTR>(app.extractTo.Text())};
            Say(app, window, IDS_FINISHED, MB_ICONINFORMATION, values);
        }
    }
    DestroyWindow(window);
}

void OnStart(HWND window) {
    StubApp& app = *currentApp;
    if (app.settings.present && !app.silent) {
        const void* dialog = LanguageResource(app, RT_DIALOG, IDD_DESTINATION);
        INT_PTR result = dialog ? DialogBoxIndirectParamW(appInstance, static_cast<LPCDLGTEMPLATEW>(dialog), window,
                                                          DestinationDialogProc, reinterpret_cast<LPARAM>(&app))
                                : -1;
        if (result != 0) {
            app.exitCode = result == 1 ? kExitCancelled : kExitFailed;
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

bool WorkerRunning() {
    return currentApp && currentApp->workerThread && WaitForSingleObject(currentApp->workerThread, 0) != WAIT_OBJECT_0;
}

// The abort button and the close box: the question first. The worker goes
// on meanwhile; should it end before the answer, its last message waits
// for the answer, which decides how the run ends.
void AskToStop(HWND window) {
    StubApp& app = *currentApp;
    if (app.asking || app.cancel.Cancelled()) return;
    app.asking = true;
    // Silent, nobody can answer: a close from outside stops the run.
    int answer = app.silent ? IDYES : Say(app, window, IDS_ABORT_QUESTION, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    app.asking = false;
    // While the worker reads the archive and the settings, the window
    // stays: the window goes when the worker reports.
    if (answer == IDYES) app.cancel.Cancel();
    if (app.endMessage) OnEnded(window);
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
    case WM_SFX_ABORTED:
        currentApp->endMessage = message;
        if (!currentApp->asking) OnEnded(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_ABORT && WorkerRunning()) AskToStop(window);
        return 0;
    case WM_CLOSE:
        // Before the worker runs there is nothing to stop or undo.
        if (WorkerRunning()) {
            AskToStop(window);
        } else if (!currentApp->endMessage) {
            DestroyWindow(window);
        }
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
    const void* layout = LanguageResource(app, RT_DIALOG, IDD_PROGRESS);
    HWND window =
        layout ? CreateDialogIndirectParamW(appInstance, static_cast<LPCDLGTEMPLATEW>(layout), nullptr, nullptr, 0)
               : nullptr;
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
    NoteMissingFolders(app);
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
            WideString neededText, freeText;
            FormatByteSize(needed, neededText);
            FormatByteSize(free, freeText);
            const DWORD_PTR values[] = {reinterpret_cast<DWORD_PTR>(full.Text()),
                                        reinterpret_cast<DWORD_PTR>(neededText.Text()),
                                        reinterpret_cast<DWORD_PTR>(freeText.Text())};
            Say(app, owner, IDS_NO_SPACE, MB_ICONEXCLAMATION, values);
            return false;
        }
    }
    if (PrepareDestination(full)) return true;
    // Which folder, and the system's reason: the user may then correct it.
    WideString reason;
    PlatformErrorText(PlatformLastErrorCode(), reason);
    const DWORD_PTR values[] = {reinterpret_cast<DWORD_PTR>((units ? full : app.destination).Text()),
                                reinterpret_cast<DWORD_PTR>(reason.Text())};
    Say(app, owner, IDS_NO_FOLDER, MB_ICONEXCLAMATION, values);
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
        if (!app.silent) ShowLastError(app);
        app.exitCode = kExitFailed;
        return false;
    }
    return true;
}
