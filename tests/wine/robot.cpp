// kivo-robot: drives the stub's windows under Wine the way a person would,
// from inside the same Wine prefix. It finds windows by class and caption,
// reads and types into the edit box, clicks buttons, reads the progress
// window, answers message boxes, reads shell links back and captures the
// screen.
//
//   kivo-robot STEPFILE
//
// STEPFILE is UTF-8, one step per line (so Japanese text needs no care with
// the command line's code page). Every step prints what it saw as
// "key=value" lines on standard output, in UTF-8. The robot stops at the
// first failed step with "error=..." and exit status 1.
//
// Steps (waits give up after 30 s unless a timeout is given in ms):
//   wait-dialog CAPTION [@TIMEOUT] a visible dialog (#32770) with that caption
//   dump-dialog                    the dialog's texts, edit box and check boxes,
//                                  where it lies and the work area around it
//   set-text ID TEXT               types TEXT into the dialog's control ID
//   click ID                       clicks the dialog's button ID (BM_CLICK)
//   press ID                       clicks it with the mouse, through the system's
//                                  input, so a disabled control ignores it
//   browse-ok                      clicks the dialog's browse button, prints the folder
//                                  browser's buttons and accepts the folder it opened on
//   wait-main [TIMEOUT]            the visible progress window (KIVOSFXCLASS)
//   wait-label TEXT [TIMEOUT]      until the progress window's label holds TEXT
//   read-main                      caption, label text, progress position, where
//                                  the window lies and the work area around it
//   click-abort                    clicks the progress window's abort button
//   close-main                     closes the progress window (WM_CLOSE)
//   wait-message [TIMEOUT]         a message box of the stub; prints its text
//   answer-message ID              clicks button ID of that message box and waits
//                                  until it has gone (a wait-message after it finds
//                                  the next one, never this one closing); after
//                                  click-abort or close-main the stop is timed from here
//   answer-all ID... [@TIMEOUT]    until the stub's process has ended, answers each of
//                                  its message boxes with the first of the buttons
//                                  it has, printing each one's text
//   wait-gone [TIMEOUT]            until the stub has no window left
//   wait-exit [TIMEOUT]            until the stub's process has ended; prints how
//                                  long that took after click-abort or close-main
//   capture screen|window FILE.bmp the screen, or only the last window found
//   read-link PATH                 target, icon and folder of a shell link
//   folders                        the special folders the shortcuts go to
//   load-library FILE              loads the DLL FILE and says whether it could
//   where                          the mouse pointer's position and the screen's size
//   measure ID[:LANG] FILE         lays out dialog template ID of program FILE (in
//                                  language LANG, hexadecimal, default 411: Japanese)
//                                  here, with the same fonts, and prints for every
//                                  control with a text the width it needs and the one
//                                  it has (the file name label with a sample name)
//   sleep MS
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const DWORD kDefaultTimeout = 30000;

HWND dialogWindow;   // the last dialog found by wait-dialog
HWND mainWindow;     // the progress window
HWND messageWindow;  // the last message box found
HWND lastWindow;     // whichever of them was found last
DWORD stubProcess;   // the process that owns the progress window or dialog

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size,
                        nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size);
    return out;
}

// Values may hold anything but line breaks, which would split the record.
void Print(const std::string& key, const std::wstring& value) {
    std::string text = Utf8(value);
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    std::printf("%s=%s\n", key.c_str(), text.c_str());
    std::fflush(stdout);
}

void Print(const std::string& key, long long value) { Print(key, std::to_wstring(value)); }

[[noreturn]] void Fail(const std::string& why) {
    std::printf("error=%s\n", why.c_str());
    std::fflush(stdout);
    std::exit(1);
}

std::wstring WindowText(HWND window) {
    // WM_GETTEXT works across processes where GetWindowTextW would not ask
    // the other process's controls.
    LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT got = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(length + 1),
                               reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(got));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// Waits while answering the messages sent to this process (its COM window
// among them): a program of this prefix that sends to every window would
// otherwise wait for the robot as long as it sleeps.
void PumpingSleep(DWORD milliseconds) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        DWORD spent = GetTickCount() - start;
        if (spent >= milliseconds) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - spent, QS_ALLINPUT);
    }
}

template <typename Predicate>
HWND WaitFor(DWORD timeout, Predicate found) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = found();
        if (window) return window;
        if (GetTickCount() - start > timeout) return nullptr;
        Sleep(5);
    }
}

struct Search {
    const wchar_t* className;
    const std::wstring* caption;  // null: any
    DWORD process;                // 0: any
    HWND exclude;
    HWND result;
};

BOOL CALLBACK MatchTopWindow(HWND window, LPARAM parameter) {
    Search& search = *reinterpret_cast<Search*>(parameter);
    if (!IsWindowVisible(window) || window == search.exclude) return TRUE;
    if (ClassOf(window) != search.className) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (search.process && process != search.process) return TRUE;
    if (search.caption && WindowText(window) != *search.caption) return TRUE;
    search.result = window;
    return FALSE;
}

HWND FindTop(const wchar_t* className, const std::wstring* caption, DWORD process, HWND exclude) {
    Search search = {className, caption, process, exclude, nullptr};
    EnumWindows(MatchTopWindow, reinterpret_cast<LPARAM>(&search));
    return search.result;
}

HWND FindMain() { return FindTop(L"KIVOSFXCLASS", nullptr, 0, nullptr); }

// The stub's process as click-abort or close-main found it, and when.
HANDLE stoppedProcess;
DWORD stoppedAt;

void StartStopClock() {
    if (!stoppedProcess) stoppedProcess = OpenProcess(SYNCHRONIZE, FALSE, stubProcess);
    stoppedAt = GetTickCount();
}

void RememberProcess(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    stubProcess = process;
}

HWND Control(HWND parent, int id) {
    HWND control = GetDlgItem(parent, id);
    if (!control) Fail("no control " + std::to_string(id));
    return control;
}

// The progress window's children in creation order: label, bar, button.
HWND MainChild(const wchar_t* className) {
    for (HWND child = GetWindow(mainWindow, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (lstrcmpiW(ClassOf(child).c_str(), className) == 0) return child;
    }
    Fail("progress window has no " + Utf8(className));
}

BOOL CALLBACK DumpChild(HWND child, LPARAM) {
    // Templates store "no id" as a 16-bit -1.
    int id = static_cast<short>(GetDlgCtrlID(child));
    std::string key = "control." + std::to_string(id);
    Print(key + ".class", ClassOf(child));
    Print(key + ".text", WindowText(child));
    Print(key + ".enabled", IsWindowEnabled(child) ? 1 : 0);
    std::wstring name = ClassOf(child);
    if (lstrcmpiW(name.c_str(), L"Button") == 0) {
        Print(key + ".checked", SendMessageW(child, BM_GETCHECK, 0, 0));
    }
    return TRUE;
}

void Capture(const std::wstring& path, bool windowOnly) {
    // A window found a moment ago may not have painted all of itself yet.
    if (windowOnly && lastWindow) RedrawWindow(lastWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    RECT area;
    if (windowOnly && lastWindow) {
        GetWindowRect(lastWindow, &area);
    } else {
        GetWindowRect(GetDesktopWindow(), &area);
    }
    int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) Fail("nothing to capture");
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageBytes;
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) Fail("cannot write " + Utf8(path));
    DWORD written;
    WriteFile(out, &file, sizeof file, &written, nullptr);
    WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
    WriteFile(out, bits, imageBytes, &written, nullptr);
    CloseHandle(out);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    Print("capture", path);
}

// A real click: the pointer moves over the control and the button goes down
// and up, so the system decides who gets it, as with a person's mouse.
void SendMouse(DWORD flags, int x, int y) {
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((x * 65535LL + width / 2) / (width - 1));
    input.mi.dy = static_cast<LONG>((y * 65535LL + height / 2) / (height - 1));
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

void MouseClick(HWND control) {
    RECT area;
    GetWindowRect(control, &area);
    int x = (area.left + area.right) / 2, y = (area.top + area.bottom) / 2;
    SetForegroundWindow(GetAncestor(control, GA_ROOT));
    // The pointer has to arrive over the control before the button goes
    // down; the display server may take a moment to report the move.
    POINT at = {};
    for (int tries = 0; tries < 40; ++tries) {
        SendMouse(MOUSEEVENTF_MOVE, x, y);
        Sleep(50);
        GetCursorPos(&at);
        if (at.x == x && at.y == y) break;
    }
    if (at.x != x || at.y != y) Fail("the pointer did not move over the control");
    SendMouse(MOUSEEVENTF_LEFTDOWN, x, y);
    Sleep(80);
    SendMouse(MOUSEEVENTF_LEFTUP, x, y);
    Sleep(80);
}

void ReadLink(const std::wstring& path) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
        Fail("no shell link object");
    }
    IPersistFile* file = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (!file || FAILED(file->Load(path.c_str(), STGM_READ))) {
        Print("link.exists", 0);
    } else {
        wchar_t text[MAX_PATH * 2] = {};
        int icon = -1;
        Print("link.exists", 1);
        link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
        Print("link.path", text);
        text[0] = 0;
        link->GetIconLocation(text, MAX_PATH * 2, &icon);
        Print("link.icon", text);
        Print("link.iconIndex", icon);
        text[0] = 0;
        link->GetWorkingDirectory(text, MAX_PATH * 2);
        Print("link.workdir", text);
        text[0] = 0;
        link->GetArguments(text, MAX_PATH * 2);
        Print("link.arguments", text);
    }
    if (file) file->Release();
    link->Release();
}

void PrintFolder(const char* key, int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path))) Print(key, path);
}

// Where a top-level window lies and the work area of the monitor it is on
// (the screen less the task bar), in the same coordinates.
void PrintPlacement(const std::string& key, HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    Print(key + ".rect", std::to_wstring(frame.left) + L" " + std::to_wstring(frame.top) + L" " +
                             std::to_wstring(frame.right) + L" " + std::to_wstring(frame.bottom));
    const RECT& work = monitor.rcWork;
    Print(key + ".workArea", std::to_wstring(work.left) + L" " + std::to_wstring(work.top) + L" " +
                                 std::to_wstring(work.right) + L" " + std::to_wstring(work.bottom));
}

INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

LRESULT CALLBACK TemplateClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(window, message, wParam, lParam);
}

enum Decor { kPlainText, kPushButton, kCheckBox };

Decor DecorOf(HWND control) {
    if (lstrcmpiW(ClassOf(control).c_str(), L"Button") != 0) return kPlainText;
    LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    bool box = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
               type == BS_AUTO3STATE || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    return box ? kCheckBox : kPushButton;
}

// What a control's text needs besides the text itself, in pixels: the box of
// a check box and the gap after it, the edges of a push button. Taken on the
// large side of what Windows draws (13 + 4 and 2 x 4 pixels at 96 DPI).
int DecorPixels(Decor decor, int dpi) {
    return decor == kPlainText ? 0 : MulDiv(decor == kCheckBox ? 17 : 8, dpi, 96);
}

// The widest the text can be in the Windows UI font, in dialog units: there
// the horizontal unit is a quarter of half an em, every Japanese character
// is at most an em wide (8 units) and every other one at most half an em
// (4 units, half-width kana among them). The access key's "&" takes no room.
int WorstDialogUnits(const std::wstring& text, Decor decor) {
    int units = decor == kPlainText ? 0 : decor == kCheckBox ? 12 : 6;
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'&' && i + 1 < text.size()) c = text[++i];
        bool halfWidth = c < 0x2E80 || (c >= 0xFF61 && c <= 0xFF9F);
        units += halfWidth ? 4 : 8;
    }
    return units;
}

// The dialog is made in this process from the other program's template, so
// that its controls get exactly the fonts and sizes that the other program's
// get on this system; a class named in the template is registered here as a
// plain dialog class.
void MeasureTemplate(const std::wstring& file, int id, LANGID language) {
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) Fail("cannot load " + Utf8(file));
    WNDCLASSEXW plain = {};
    plain.cbSize = sizeof plain;
    plain.style = CS_GLOBALCLASS;  // found whatever module the template comes from
    plain.lpfnWndProc = TemplateClassProc;
    plain.cbWndExtra = DLGWINDOWEXTRA;
    plain.hInstance = GetModuleHandleW(nullptr);
    plain.lpszClassName = L"KIVOSFXCLASS";
    RegisterClassExW(&plain);
    HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(5) /* RT_DIALOG */, MAKEINTRESOURCEW(id), language);
    const void* layout = found ? LockResource(LoadResource(module, found)) : nullptr;
    if (!layout) Fail("no template " + std::to_string(id) + " in language " + std::to_string(language));
    HWND dialog = CreateDialogIndirectParamW(module, static_cast<LPCDLGTEMPLATEW>(layout), nullptr, QuietDialog, 0);
    if (!dialog) Fail("cannot lay out template " + std::to_string(id));
    HDC screen = GetDC(dialog);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(dialog, screen);
    Print("measure.dpi", dpi);
    // Pixels of 4 horizontal and 8 vertical dialog units.
    RECT base = {0, 0, 4, 8};
    MapDialogRect(dialog, &base);
    RECT client;
    GetClientRect(dialog, &client);
    Print("measure.clientWidth", client.right);
    Print("measure.clientHeight", client.bottom);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        std::wstring text = WindowText(child);
        std::wstring name = ClassOf(child);
        bool isStatic = lstrcmpiW(name.c_str(), L"Static") == 0;
        // The progress window's file name starts empty: a name with the
        // letters that reach lowest and highest stands in for the entries'.
        if (text.empty() && isStatic && (GetWindowLongW(child, GWL_STYLE) & SS_PATHELLIPSIS)) {
            text = L"Wg_jy\\My_Program.exe";
            SetWindowTextW(child, text.c_str());
        }
        bool shown = isStatic || lstrcmpiW(name.c_str(), L"Button") == 0;
        if (text.empty() || !shown) continue;
        HDC dc = GetDC(child);
        HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(child, WM_GETFONT, 0, 0)));
        RECT need = {0, 0, 0, 0};
        // As the controls draw it: one line, "&" marking the access key.
        DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE);
        SelectObject(dc, previous);
        ReleaseDC(child, dc);
        RECT has;
        GetClientRect(child, &has);
        Decor decor = DecorOf(child);
        std::string key = "measure." + std::to_string(static_cast<short>(GetDlgCtrlID(child)));
        Print(key + ".text", text);
        Print(key + ".need", need.right + DecorPixels(decor, dpi));
        Print(key + ".width", has.right);
        Print(key + ".textHeight", need.bottom);
        Print(key + ".height", has.bottom);
        Print(key + ".worstUnits", WorstDialogUnits(text, decor));
        Print(key + ".widthUnits", MulDiv(has.right, 4, base.right));
    }
    DestroyWindow(dialog);
    FreeLibrary(module);
}

DWORD TimeoutArgument(const std::vector<std::wstring>& words, size_t index) {
    return words.size() > index ? static_cast<DWORD>(_wtoi(words[index].c_str())) : kDefaultTimeout;
}

// Splits "verb rest": the rest stays whole, since texts may hold spaces.
std::vector<std::wstring> Words(const std::wstring& line, size_t maxWords) {
    std::vector<std::wstring> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == L' ') ++at;
        if (at >= line.size()) break;
        size_t end = words.size() + 1 == maxWords ? line.size() : line.find(L' ', at);
        if (end == std::wstring::npos) end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

void RunStep(const std::wstring& line) {
    std::vector<std::wstring> head = Words(line, 2);
    if (head.empty()) return;
    const std::wstring& verb = head[0];
    Print("step", line);
    if (verb == L"wait-dialog") {
        // The caption may hold spaces; a trailing number is the timeout.
        std::wstring caption = head.size() > 1 ? head[1] : L"";
        DWORD timeout = kDefaultTimeout;
        size_t space = caption.rfind(L" @");
        if (space != std::wstring::npos) {
            timeout = static_cast<DWORD>(_wtoi(caption.c_str() + space + 2));
            caption.resize(space);
        }
        dialogWindow = WaitFor(timeout, [&] { return FindTop(L"#32770", &caption, 0, nullptr); });
        if (!dialogWindow) Fail("no dialog " + Utf8(caption));
        lastWindow = dialogWindow;
        RememberProcess(dialogWindow);
        Print("dialog.caption", WindowText(dialogWindow));
    } else if (verb == L"dump-dialog") {
        if (!dialogWindow) Fail("no dialog yet");
        RECT client;
        GetClientRect(dialogWindow, &client);
        Print("dialog.clientWidth", client.right);
        Print("dialog.clientHeight", client.bottom);
        PrintPlacement("dialog", dialogWindow);
        EnumChildWindows(dialogWindow, DumpChild, 0);
    } else if (verb == L"set-text") {
        std::vector<std::wstring> words = Words(line, 3);
        if (words.size() < 2 || !dialogWindow) Fail("set-text needs a dialog and an id");
        HWND control = Control(dialogWindow, _wtoi(words[1].c_str()));
        std::wstring text = words.size() > 2 ? words[2] : L"";
        SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        Print("text", WindowText(control));
    } else if (verb == L"click") {
        if (head.size() < 2 || !dialogWindow) Fail("click needs a dialog and an id");
        HWND button = Control(dialogWindow, _wtoi(head[1].c_str()));
        // Posted: the click may end the dialog, and OK may show a message box
        // that would keep a sent click from returning.
        PostMessageW(button, BM_CLICK, 0, 0);
        Sleep(50);
    } else if (verb == L"press") {
        if (head.size() < 2 || !dialogWindow) Fail("press needs a dialog and an id");
        MouseClick(Control(dialogWindow, _wtoi(head[1].c_str())));
    } else if (verb == L"browse-ok") {
        if (!dialogWindow) Fail("browse-ok needs a dialog");
        PostMessageW(Control(dialogWindow, 1001), BM_CLICK, 0, 0);
        HWND browser = WaitFor(kDefaultTimeout, [] { return FindTop(L"#32770", nullptr, stubProcess, dialogWindow); });
        if (!browser) Fail("no folder browser");
        Sleep(2000);  // its tree is filled and the folder selected after it shows
        Print("browser.caption", WindowText(browser));
        for (HWND child = GetWindow(browser, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (lstrcmpiW(ClassOf(child).c_str(), L"Button") == 0 && IsWindowVisible(child)) {
                Print("browser.button", WindowText(child));
            }
        }
        PostMessageW(Control(browser, IDOK), BM_CLICK, 0, 0);
        if (!WaitFor(kDefaultTimeout, [browser]() -> HWND { return IsWindow(browser) ? nullptr : GetDesktopWindow(); })) {
            Fail("the folder browser stayed after OK");
        }
    } else if (verb == L"wait-main") {
        mainWindow = WaitFor(TimeoutArgument(head, 1), FindMain);
        if (!mainWindow) Fail("no progress window");
        lastWindow = mainWindow;
        RememberProcess(mainWindow);
        Print("main.caption", WindowText(mainWindow));
    } else if (verb == L"wait-label") {
        if (!mainWindow) Fail("no progress window yet");
        std::vector<std::wstring> words = Words(line, 2);
        std::wstring wanted = words.size() > 1 ? words[1] : L"";
        HWND label = MainChild(L"Static");
        if (!WaitFor(kDefaultTimeout, [&]() -> HWND {
                return WindowText(label).find(wanted) != std::wstring::npos ? label : nullptr;
            })) {
            Fail("label never showed " + Utf8(wanted));
        }
        Print("main.label", WindowText(label));
    } else if (verb == L"read-main") {
        if (!mainWindow) Fail("no progress window yet");
        Print("main.caption", WindowText(mainWindow));
        Print("main.label", WindowText(MainChild(L"Static")));
        Print("main.position", SendMessageW(MainChild(PROGRESS_CLASSW), PBM_GETPOS, 0, 0));
        Print("main.button", WindowText(MainChild(L"Button")));
        RECT frame;
        GetWindowRect(mainWindow, &frame);
        Print("main.width", frame.right - frame.left);
        Print("main.height", frame.bottom - frame.top);
        RECT client;
        GetClientRect(mainWindow, &client);
        Print("main.clientWidth", client.right);
        Print("main.clientHeight", client.bottom);
        PrintPlacement("main", mainWindow);
    } else if (verb == L"click-abort") {
        if (!mainWindow) Fail("no progress window yet");
        StartStopClock();
        PostMessageW(MainChild(L"Button"), BM_CLICK, 0, 0);
    } else if (verb == L"close-main") {
        if (!mainWindow) Fail("no progress window yet");
        StartStopClock();
        PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    } else if (verb == L"wait-message") {
        messageWindow = WaitFor(TimeoutArgument(head, 1), [] {
            return FindTop(L"#32770", nullptr, stubProcess, dialogWindow);
        });
        if (!messageWindow) Fail("no message box");
        lastWindow = messageWindow;
        Print("message.caption", WindowText(messageWindow));
        std::wstring text;
        for (HWND child = GetWindow(messageWindow, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            if (lstrcmpiW(ClassOf(child).c_str(), L"Static") != 0) continue;
            std::wstring piece = WindowText(child);
            if (!piece.empty()) text += piece;
        }
        Print("message.text", text);
    } else if (verb == L"answer-message") {
        if (!messageWindow) Fail("no message box yet");
        HWND box = messageWindow;
        if (stoppedProcess) stoppedAt = GetTickCount();
        PostMessageW(Control(box, head.size() > 1 ? _wtoi(head[1].c_str()) : IDOK), BM_CLICK, 0, 0);
        if (!WaitFor(kDefaultTimeout, [box]() -> HWND { return IsWindow(box) ? nullptr : GetDesktopWindow(); })) {
            Fail("the message box stayed after its button was clicked");
        }
    } else if (verb == L"answer-all") {
        std::vector<std::wstring> words = Words(line, 20);
        DWORD timeout = kDefaultTimeout;
        std::vector<int> buttons;
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i][0] == L'@') {
                timeout = static_cast<DWORD>(_wtoi(words[i].c_str() + 1));
            } else {
                buttons.push_back(_wtoi(words[i].c_str()));
            }
        }
        // Until the process ends: between two of its windows (the dialog
        // closed, the progress window not yet shown) it may have none.
        DWORD process = stubProcess;
        HANDLE running = OpenProcess(SYNCHRONIZE, FALSE, process);
        if (!running) Fail("the stub's process cannot be watched");
        DWORD start = GetTickCount();
        for (;;) {
            if (WaitForSingleObject(running, 0) == WAIT_OBJECT_0) break;
            HWND box = FindTop(L"#32770", nullptr, process, dialogWindow);
            HWND button = nullptr;
            for (size_t i = 0; box && !button && i < buttons.size(); ++i) button = GetDlgItem(box, buttons[i]);
            if (button) {
                std::wstring text;
                for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                    if (lstrcmpiW(ClassOf(child).c_str(), L"Static") == 0) text += WindowText(child);
                }
                Print("message.text", text);
                PostMessageW(button, BM_CLICK, 0, 0);
                WaitFor(kDefaultTimeout, [box]() -> HWND { return IsWindow(box) ? nullptr : GetDesktopWindow(); });
            }
            if (GetTickCount() - start > timeout) Fail("the stub kept running");
            Sleep(20);
        }
        CloseHandle(running);
        Print("gone", 1);
    } else if (verb == L"wait-gone") {
        DWORD process = stubProcess;
        bool gone = WaitFor(TimeoutArgument(head, 1), [process]() -> HWND {
                        HWND any = FindTop(L"KIVOSFXCLASS", nullptr, process, nullptr);
                        if (!any) any = FindTop(L"#32770", nullptr, process, nullptr);
                        return any ? nullptr : GetDesktopWindow();
                    }) != nullptr;
        if (!gone) Fail("the stub's windows stayed");
        Print("gone", 1);
    } else if (verb == L"wait-exit") {
        if (!stoppedProcess) Fail("no stop to time");
        if (WaitForSingleObject(stoppedProcess, TimeoutArgument(head, 1)) != WAIT_OBJECT_0) {
            Fail("the stub's process kept running");
        }
        Print("exit.ms", GetTickCount() - stoppedAt);
    } else if (verb == L"capture") {
        std::vector<std::wstring> words = Words(line, 3);
        if (words.size() < 3) Fail("capture needs what and a file");
        Capture(words[2], words[1] == L"window");
    } else if (verb == L"read-link") {
        ReadLink(head.size() > 1 ? head[1] : L"");
    } else if (verb == L"folders") {
        PrintFolder("folder.commonPrograms", CSIDL_COMMON_PROGRAMS);
        PrintFolder("folder.programs", CSIDL_PROGRAMS);
        PrintFolder("folder.commonDesktop", CSIDL_COMMON_DESKTOPDIRECTORY);
        PrintFolder("folder.sendTo", CSIDL_SENDTO);
        PrintFolder("folder.programFiles", CSIDL_PROGRAM_FILES);
    } else if (verb == L"measure") {
        std::vector<std::wstring> words = Words(line, 3);
        if (words.size() < 3) Fail("measure needs a file and a template id");
        // The id comes first on the line: file names may hold spaces.
        size_t colon = words[1].find(L':');
        LANGID language = colon == std::wstring::npos ? 0x411
                                                      : static_cast<LANGID>(wcstol(words[1].c_str() + colon + 1, nullptr, 16));
        MeasureTemplate(words[2], _wtoi(words[1].c_str()), language);
    } else if (verb == L"load-library") {
        Print("loaded", LoadLibraryW(head.size() > 1 ? head[1].c_str() : L"") != nullptr ? 1 : 0);
    } else if (verb == L"where") {
        POINT at = {};
        GetCursorPos(&at);
        Print("pointer", std::to_wstring(at.x) + L" " + std::to_wstring(at.y));
        Print("screen", std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) + L" " +
                            std::to_wstring(GetSystemMetrics(SM_CYSCREEN)));
    } else if (verb == L"sleep") {
        PumpingSleep(TimeoutArgument(head, 1));
    } else {
        Fail("unknown step " + Utf8(verb));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: kivo-robot STEPFILE\n", stderr);
        return 2;
    }
    // Sizes and positions in the screen's own pixels, whatever its DPI, as
    // the stub (which says in its manifest that it scales itself) sees them.
    SetProcessDPIAware();
    CoInitialize(nullptr);
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("cannot open the step file");
    std::string bytes;
    char chunk[4096];
    DWORD got;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got) bytes.append(chunk, got);
    CloseHandle(file);
    std::wstring text = Wide(bytes);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(at, end - at);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        RunStep(line);
        at = end + 1;
    }
    Print("done", 1);
    CoUninitialize();
    return 0;
}
