// The Windows program around the engine: its state for one run, its main
// window, and what the installation steps need from them.
#pragma once

#include <windows.h>

#include "base/disk_file.h"
#include "extract/extraction.h"
#include "extract/settings.h"

// Private messages between the worker and the main window.
const UINT WM_SFX_START = WM_APP;         // posted once: dialog, then extraction
const UINT WM_SFX_FILE = WM_APP + 1;      // sent per entry, lParam: its path
const UINT WM_SFX_FINISHED = WM_APP + 3;  // posted last, not aborted
const UINT WM_SFX_ABORTED = WM_APP + 4;   // posted last, after an abort

// Exit status, for scripts that run the setup: 0 when everything was
// extracted (or nothing was asked for), 1 when an entry failed or the
// archive is damaged, 2 when the destination could not be made or has no
// room for the archive and there was no dialog to ask for another, 3 when
// the user cancelled the dialog (nothing was made), 4 when the user stopped
// the extraction (what it had made is removed).
const int kExitOk = 0;
const int kExitFailed = 1;
const int kExitNoFolder = 2;
const int kExitCancelled = 3;
const int kExitAborted = 4;

// What this run made below the destination, files and folders, in the
// order made, so that a stopped or failed run can take it away again, the
// last made first (a folder's contents before the folder). Added to by the
// worker, read on the main thread once the worker has reported.
class MadeList {
public:
    MadeList() : units_(nullptr), length_(0), capacity_(0) {}
    ~MadeList();
    MadeList(const MadeList&) = delete;
    MadeList& operator=(const MadeList&) = delete;

    // `path`: relative to the destination, ended by a 0 unit.
    void Add(const WideChar* path);
    // Removes every path, last first, below `destination`: a file, or a
    // folder that is empty by then. What cannot be removed stays.
    void RemoveAll(const WideString& destination) const;

private:
    WideChar* units_;  // the paths one after another, each ended by a 0 unit
    uint32_t length_;
    uint32_t capacity_;
};

struct StubApp {
    DiskFile archiveFile;  // the program's own file, on the archive's first byte after start-up
    SfxSettings settings;
    WideString destination;  // as chosen (the dialog, /D= or the settings)
    WideString extractTo;    // the same folder as an absolute path, once prepared; all later steps use it
    bool madeDestination;    // it did not exist before this run
    // The outermost folder made for the destination (the destination, or
    // a parent of it that was missing too); empty when it existed.
    WideString madeFrom;
    MadeList made;           // what the run made below the destination
    LANGID language;         // of every window and text (ChooseLanguage)

    // The command line.
    bool silent;        // /S: no dialog, no window, no message, no run step
    bool usage;         // /?: a short usage box and nothing else
    bool folderGiven;   // /D=: `destination` came from the command line

    HWND mainWindow;
    HWND fileLabel;
    HWND progressBar;
    HANDLE workerThread;  // set while the worker runs
    CancelToken cancel;   // the abort button (and closing the window) set it
    uint32_t shownPosition;
    bool asking;       // the abort question is on the screen
    UINT endMessage;   // the worker's last message, held while the question is asked

    // How the run went, written by the worker before its last message.
    bool failed;            // an entry failed or the archive is damaged
    bool runFileExtracted;  // the run file is among the files this run wrote
    int exitCode;

    // Every message box's caption: the setup's title.
    const WideChar* Title() const { return settings.title.IsEmpty() ? kDefaultTitle : settings.title.Text(); }
};

inline const wchar_t* Wide(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }
inline const wchar_t* Wide(const WideString& text) { return Wide(text.Text()); }

extern HINSTANCE appInstance;
// What `build` wrote into this program (stub_main.cpp): where the settings
// block is, the digest, the language and the flags. Read through volatile,
// as the bytes in the file are not the ones the compiler saw.
extern const volatile SetupRecord kSetupRecord;

// Before anything else: restricts where DLLs are looked for to the system
// folder (returning the flag that says so, or 0 where the system cannot),
// then loads the DLLs that are not imported (system_libraries.cpp) and
// fills in their functions; false when one is missing.
DWORD RestrictDllSearch();
bool LoadSystemFunctions(DWORD searchFlags);
extern const wchar_t kMainWindowClass[];

// The system's text for an error code in a message box with the setup's title.
void ShowSystemError(const StubApp& app, HWND owner, DWORD code);
void ShowLastError(const StubApp& app);

// The main window from its template, hidden, with WM_SFX_START posted to it.
bool CreateMainWindow(StubApp& app);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Centres the window under the mouse pointer and moves it wholly inside the
// work area of the pointer's monitor: nothing of it, the buttons least of
// all, may lie off the screen.
void PlaceNearPointer(HWND window);
// Resolves the destination to an absolute path (`extractTo`) and makes it
// with its parents; or, in a box owned by `owner` (not in silent mode),
// says that the folder cannot be made, with the folder and the system's
// reason, or that the volume has less free space than the archive declares
// (the sizes needed and free), and returns false. Nothing is made in the
// second case.
bool PrepareStubDestination(StubApp& app, HWND owner);
bool StartExtraction(StubApp& app);
// Before the destination is made: which of its folders this run will make
// (`madeFrom`, the outermost one missing; none when it exists).
void NoteMissingFolders(StubApp& app);
// Takes away what a stopped or failed run made: the files and folders that
// were not there before it (a file it replaced keeps its new content), and
// the destination with the parents made for it when they are empty then.
void UndoRun(StubApp& app);
DWORD WINAPI ExtractionWorker(void* parameter);

// Installation steps on the main thread.
INT_PTR CALLBACK DestinationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void CreateShortcuts(StubApp& app);
void CreateShortcut(StubApp& app, int csidl);
void RunAfterExtraction(StubApp& app);
