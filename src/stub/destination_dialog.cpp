// The destination dialog: the proposed folder, a browse button and the three
// shortcut boxes. OK prepares the folder before the dialog closes; a folder
// that cannot be made is said, and the dialog stays for another one.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "base/folder_helpers.h"
#include "stub/resources/resource.h"
#include "stub/stub_app.h"
#include "stub/stub_texts.h"

namespace {

// Only one dialog ever exists, modal, on the main thread.
StubApp* dialogApp;
WideChar pathBuffer[MAX_PATH];

struct OptionBox {
    int control;
    uint8_t SfxSettings::*option;
};

const OptionBox kOptionBoxes[] = {
    {IDC_START_MENU, &SfxSettings::startMenuOption},
    {IDC_DESKTOP, &SfxSettings::desktopOption},
    {IDC_SEND_TO, &SfxSettings::sendToOption},
};

void ClearPathBuffer() { CopyToBuffer(pathBuffer, MAX_PATH, nullptr); }

// One message to a control of the dialog; the boxes and the edit box need
// nothing else.
LRESULT ItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(GetDlgItem(dialog, id), message, wParam, lParam);
}

void ShowPathBuffer(HWND dialog) {
    ItemMessage(dialog, IDC_FOLDER_EDIT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(pathBuffer));
}

void OnInitDialog(HWND dialog, StubApp* app) {
    dialogApp = app;
    PlaceNearPointer(dialog);
    SetWindowTextW(dialog, Wide(app->settings.title));
    // The whole folder, however long: a folder cut to fit a buffer is
    // another folder, and the files would go there.
    ItemMessage(dialog, IDC_FOLDER_EDIT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(app->destination.Text()));
    for (const OptionBox& box : kOptionBoxes) {
        uint8_t option = app->settings.*box.option;
        if (option & OPTION_WANTED) ItemMessage(dialog, box.control, BM_SETCHECK, BST_CHECKED, 0);
        if (!(option & OPTION_ENABLED)) EnableWindow(GetDlgItem(dialog, box.control), FALSE);
    }
}

// The browser opens on the folder in the edit box, or on the nearest of its
// parents that exists (the proposed folder usually does not yet).
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM folder) {
    if (message == BFFM_INITIALIZED && folder) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, folder);
    return 0;
}

void OnBrowse(HWND dialog) {
    // The edit box's folder as a whole path, cut back to what exists.
    ClearPathBuffer();
    WideString typed;
    uint32_t length = static_cast<uint32_t>(ItemMessage(dialog, IDC_FOLDER_EDIT, WM_GETTEXTLENGTH, 0, 0));
    typed.Resize(length + 1);
    ItemMessage(dialog, IDC_FOLDER_EDIT, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(typed.text));
    wchar_t* start = reinterpret_cast<wchar_t*>(pathBuffer);
    DWORD units = typed.IsEmpty() ? 0 : GetFullPathNameW(Wide(typed), MAX_PATH, start, nullptr);
    if (units >= MAX_PATH) units = 0;
    while (units > 3 && GetFileAttributesW(start) == INVALID_FILE_ATTRIBUTES) {
        // The parent: the last level goes, and the backslash before it
        // unless it is the root's.
        while (units > 0 && start[units - 1] != L'\\') --units;
        if (units > 3) --units;
        start[units] = 0;
    }
    wchar_t displayName[MAX_PATH];
    WideString title;
    FormatText(*dialogApp, IDS_BROWSE_TITLE, nullptr, title);
    BROWSEINFOW info = {};
    info.hwndOwner = dialog;
    info.pszDisplayName = displayName;
    info.lpszTitle = Wide(title);
    // The newer browser, which has a button that makes a folder (it needs COM).
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = BrowseCallback;
    info.lParam = units ? reinterpret_cast<LPARAM>(start) : 0;
    bool com = SUCCEEDED(CoInitialize(nullptr));
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (chosen) {
        ClearPathBuffer();
        SHGetPathFromIDListW(chosen, reinterpret_cast<wchar_t*>(pathBuffer));
        ShowPathBuffer(dialog);
        ILFree(chosen);
    }
    if (com) CoUninitialize();
}

void OnOk(HWND dialog) {
    StubApp& app = *dialogApp;
    // As typed, whole; a folder the system cannot take is refused when it
    // is prepared, never cut to one it can.
    uint32_t length = static_cast<uint32_t>(ItemMessage(dialog, IDC_FOLDER_EDIT, WM_GETTEXTLENGTH, 0, 0));
    app.destination.Resize(length + 1);
    ItemMessage(dialog, IDC_FOLDER_EDIT, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(app.destination.text));
    if (!PrepareStubDestination(app, dialog)) {
        // Back to the folder, which the user may correct or cancel.
        HWND edit = GetDlgItem(dialog, IDC_FOLDER_EDIT);
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
        return;
    }
    for (const OptionBox& box : kOptionBoxes) {
        uint8_t& option = app.settings.*box.option;
        if (ItemMessage(dialog, box.control, BM_GETCHECK, 0, 0) == BST_CHECKED) {
            option |= OPTION_WANTED;
        } else {
            option &= static_cast<uint8_t>(~OPTION_WANTED);
        }
    }
    EndDialog(dialog, 0);
}

}  // namespace

INT_PTR CALLBACK DestinationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog, reinterpret_cast<StubApp*>(lParam));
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
