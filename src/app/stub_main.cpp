// The program's entry, its one-time set-up and the message loop.
#include "app/stub_window.h"

#include <commctrl.h>

#include "platform/platform.h"
#include "resources/resource.h"

HINSTANCE appInstance;
bool classRegistered;
SfxApp* currentApp;

namespace {

const wchar_t kClassName[] = L"KIVOSFXCLASS";

// A downloaded installer usually runs from a folder full of other downloads:
// DLLs that the system loads later on our behalf must come from System32
// only, never from beside the program. Older systems lack the call.
void RestrictDllSearch() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    SetDefaultDllDirectoriesFunction restrict = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (restrict) restrict(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HWND CreateControl(const wchar_t* className, const wchar_t* text, DWORD style, int x, int y,
                   int width, int height, HWND parent, int id, bool guiFont) {
    HWND control = CreateWindowExW(0, className, text, style, x, y, width, height, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), appInstance,
                                   nullptr);
    if (control && guiFont) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    }
    return control;
}

}  // namespace

bool InitApplication(SfxApp& app, HINSTANCE instance) {
    appInstance = instance;
    INITCOMMONCONTROLSEX controls = {sizeof controls, 0xFF};
    if (!InitCommonControlsEx(&controls)) {
        ShowLastError();
        return false;
    }
    WideString programPath;
    if (!PlatformModulePath(programPath)) {
        ShowLastError();
        return false;
    }
    if (!LoadSettings(app, programPath.text)) return false;

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassExW(&windowClass)) return false;
    classRegistered = true;
    return true;
}

bool CreateMainWindow(SfxApp& app, HINSTANCE instance) {
    if (!classRegistered && !InitApplication(app, instance)) return false;
    WindowHost& host = HostOf(app);
    POINT pointer = {};
    GetCursorPos(&pointer);
    // Centred under the pointer; deliberately not kept on the screen.
    host.mainWindow = CreateWindowExW(0, kClassName, L"Kivo SFX", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                      pointer.x - 110, pointer.y + 32, 220, 100, nullptr, nullptr,
                                      instance, &app);
    if (!host.mainWindow) return false;
    HWND window = host.mainWindow;
    host.fileLabel = CreateControl(L"Static", nullptr, WS_CHILD | WS_VISIBLE, 7, 5, 200, 15, window,
                                   0, true);
    host.progressBar = CreateControl(PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 7,
                                     23, 200, 20, window, 0, false);
    host.abortButton = CreateControl(L"Button", L"中止", WS_CHILD | WS_VISIBLE, 65, 50, 88, 19,
                                     window, IDC_ABORT, true);
    if (!host.fileLabel || !host.progressBar || !host.abortButton) return false;
    ShowWindow(window, SW_HIDE);
    UpdateWindow(window);
    PostMessageW(window, WM_SFX_START, 0, 0);
    return true;
}

int RunMessageLoop() {
    MSG message = {};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    RestrictDllSearch();
    SfxApp* app = new SfxApp;
    WindowHost* host = new WindowHost;
    app->host = host;
    if (!CreateMainWindow(*app, instance)) {
        delete app;
        delete host;
        return 1;
    }
    int result = RunMessageLoop();
    // The worker has reported by now, or the loop was ended from outside. In
    // the second case it may still be reading the archive: the process ends
    // with the application object alive rather than free it under the worker.
    if (host->workerThread && WaitForSingleObject(host->workerThread, 5000) != WAIT_OBJECT_0) {
        return result;
    }
    delete app;
    delete host;
    return result;
}
