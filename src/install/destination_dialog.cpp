// The destination dialog: the proposed folder, a browse button and the three
// shortcut boxes. OK prepares the folder before the dialog closes, so a
// folder that cannot be made ends the program without extracting anything.
#include <windows.h>
#include <shlobj.h>

#include "app/stub_window.h"
#include "install/prepare_destination.h"
#include "resources/resource.h"

namespace {

// Only one dialog ever exists, modal, on the main thread.
SfxApp* dialogApp;
// Shared by the three handlers. Each clears it and then fills it with at most MAX_PATH units, so a
// longer default folder reaches the edit box cut to MAX_PATH - 1 units.
wchar_t pathBuffer[MAX_PATH];

// Pairs a check box with the member pointer of its option byte, so that initialisation and OK walk
// the same three pairs.
struct OptionBox {
    int control;
    uint8_t SfxSettings::*option;
};

const OptionBox kOptionBoxes[] = {
    {IDC_START_MENU, &SfxSettings::startMenuOption},
    {IDC_DESKTOP, &SfxSettings::desktopOption},
    {IDC_SEND_TO, &SfxSettings::sendToOption},
};

void ClearPathBuffer() { ZeroMemory(pathBuffer, sizeof pathBuffer); }

// Keeps the SfxApp for OnOk. A box is checked when its option has OPTION_WANTED and disabled when
// it lacks OPTION_ENABLED. A disabled box keeps its checked state, and OnOk reads that state back.
void OnInitDialog(HWND dialog, SfxApp* app) {
    dialogApp = app;
    SetWindowTextW(dialog, Wide(app->settings.title));
    ClearPathBuffer();
    lstrcpynW(pathBuffer, Wide(app->settings.defaultFolder), MAX_PATH);
    SetDlgItemTextW(dialog, IDC_FOLDER_EDIT, pathBuffer);
    for (const OptionBox& box : kOptionBoxes) {
        uint8_t option = app->settings.*box.option;
        if (option & OPTION_WANTED) CheckDlgButton(dialog, box.control, BST_CHECKED);
        if (!(option & OPTION_ENABLED)) EnableWindow(GetDlgItem(dialog, box.control), FALSE);
    }
}

// On cancel the shell returns no item list and the edit box keeps its text. The allocator frees
// the list the shell handed over.
void OnBrowse(HWND dialog) {
    IMalloc* allocator = nullptr;
    if (FAILED(SHGetMalloc(&allocator)) || !allocator) return;
    wchar_t displayName[MAX_PATH];
    BROWSEINFOW info = {};
    info.hwndOwner = dialog;
    info.pszDisplayName = displayName;
    info.lpszTitle = L"解凍先フォルダの指定";
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (chosen) {
        ClearPathBuffer();
        SHGetPathFromIDListW(chosen, pathBuffer);
        SetDlgItemTextW(dialog, IDC_FOLDER_EDIT, pathBuffer);
        allocator->Free(chosen);
    }
    allocator->Release();
}

// When the folder cannot be prepared, the dialog ends with 1, as Cancel does, and every option
// byte stays as it was. Only on success are the OPTION_WANTED bits rewritten from the boxes.
// OPTION_ENABLED is never touched.
void OnOk(HWND dialog) {
    SfxApp& app = *dialogApp;
    ClearPathBuffer();
    GetDlgItemTextW(dialog, IDC_FOLDER_EDIT, pathBuffer, MAX_PATH);
    app.destination.Assign(reinterpret_cast<const WideChar*>(pathBuffer));
    if (!PrepareDestination(app, app.destination)) {
        EndDialog(dialog, 1);
        return;
    }
    for (const OptionBox& box : kOptionBoxes) {
        uint8_t& option = app.settings.*box.option;
        if (IsDlgButtonChecked(dialog, box.control) == BST_CHECKED) {
            option |= OPTION_WANTED;
        } else {
            option &= static_cast<uint8_t>(~OPTION_WANTED);
        }
    }
    EndDialog(dialog, 0);
}

}  // namespace

// The SfxApp arrives as lParam of WM_INITDIALOG. Returning TRUE there lets the system set the
// default focus. Every WM_COMMAND counts as handled, even one the inner switch ignores.
INT_PTR CALLBACK DestinationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog, reinterpret_cast<SfxApp*>(lParam));
        return TRUE;
    case WM_COMMAND:
        // The whole wParam: only clicks (notification code 0) act.
        switch (wParam) {
        case IDC_BROWSE:
            OnBrowse(dialog);
            break;
        case IDOK:
            OnOk(dialog);
            break;
        case IDCANCEL:
            EndDialog(dialog, 1);
            break;
        }
        return TRUE;
    }
    return FALSE;
}
