// The destination dialog: the proposed folder, a browse button and the three
// shortcut boxes. OK prepares the folder before the dialog closes; a folder
// that cannot be made is said, and the dialog stays for another one.
#include <windows.h>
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

void OnBrowse(HWND dialog) {
    wchar_t displayName[MAX_PATH];
    BROWSEINFOW info = {};
    info.hwndOwner = dialog;
    info.pszDisplayName = displayName;
    info.lpszTitle = Wide(kTextBrowseTitle);
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (chosen) {
        ClearPathBuffer();
        SHGetPathFromIDListW(chosen, reinterpret_cast<wchar_t*>(pathBuffer));
        ShowPathBuffer(dialog);
        ILFree(chosen);
    }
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
