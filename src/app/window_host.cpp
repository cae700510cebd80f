// The worker's side of the main window: everything here may run on the
// extraction thread, so it only sends or posts to the window and shows
// message boxes that the window owns.
#include "app/stub_window.h"

#include <commctrl.h>


void ShowSystemError(DWORD code, UINT style) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                   LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    MessageBoxW(nullptr, text ? text : L"", nullptr, style);
    if (text) LocalFree(text);
}

void ShowLastError() { ShowSystemError(GetLastError(), MB_OK | MB_ICONEXCLAMATION); }

void WindowHost::ShowEntryName(const WideChar* path) {
    // Sent, not posted: the path lives only until this call returns.
    SendMessageW(mainWindow, WM_SFX_FILE, 0, reinterpret_cast<LPARAM>(path));
}

void WindowHost::SetProgressPosition(uint32_t position) {
    SendMessageW(progressBar, PBM_SETPOS, position, 0);
}

void WindowHost::ShowLastError() { ::ShowLastError(); }

void WindowHost::ShowWarning(const WideChar* text) {
    MessageBoxW(mainWindow, Wide(text), nullptr, MB_ICONEXCLAMATION);
}

void WindowHost::ShowError(const WideChar* text, const WideChar* caption) {
    MessageBoxW(mainWindow, Wide(text), Wide(caption), MB_ICONERROR);
}

void WindowHost::ReportEnd(bool aborted) {
    PostMessageW(mainWindow, aborted ? WM_SFX_ABORTED : WM_SFX_FINISHED, 0, 0);
}
