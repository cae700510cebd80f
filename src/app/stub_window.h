// The Windows program around the engine: its main window, the host that the
// worker talks to, and what the installation steps need from them.
#pragma once

#include <windows.h>

#include "app/host.h"
#include "app/sfx_app.h"

// Private messages between the worker and the main window.
const UINT WM_SFX_START = WM_APP;         // posted once: dialog, then extraction
const UINT WM_SFX_FILE = WM_APP + 1;      // sent per entry, lParam: its path
const UINT WM_SFX_FINISHED = WM_APP + 3;  // posted last, not aborted
const UINT WM_SFX_ABORTED = WM_APP + 4;   // posted last, after an abort

// The engine's host, answered with the main window: the worker sends it the
// entry names and progress positions, and owns its message boxes by it.
class WindowHost final : public ExtractionHost {
public:
    HWND mainWindow = nullptr;
    HWND fileLabel = nullptr;
    HWND progressBar = nullptr;
    HWND abortButton = nullptr;
    // Set while the worker runs, so that closing the window can wait for it.
    HANDLE workerThread = nullptr;

    void ShowEntryName(const WideChar* path) override;
    void SetProgressPosition(uint32_t position) override;
    void ShowLastError() override;
    void ShowWarning(const WideChar* text) override;
    void ShowError(const WideChar* text, const WideChar* caption) override;
    void ReportEnd(bool aborted) override;
};

inline WindowHost& HostOf(SfxApp& app) { return *static_cast<WindowHost*>(app.host); }

inline const wchar_t* Wide(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }
inline const wchar_t* Wide(const WideString& text) { return Wide(text.Text()); }

extern HINSTANCE appInstance;
extern bool classRegistered;
extern SfxApp* currentApp;

// The system's text for an error code in a message box without owner or caption.
void ShowSystemError(DWORD code, UINT style);
void ShowLastError();

bool InitApplication(SfxApp& app, HINSTANCE instance);
bool CreateMainWindow(SfxApp& app, HINSTANCE instance);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int RunMessageLoop();
void ShowFileName(SfxApp& app, const WideString& path);
bool StartExtraction(SfxApp& app);

// Installation steps on the main thread.
INT_PTR CALLBACK DestinationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void CreateShortcuts(SfxApp& app);
void CreateShortcut(SfxApp& app, int csidl);
void RunAfterExtraction(SfxApp& app);
