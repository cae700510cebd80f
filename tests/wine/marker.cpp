// kivo-marker: the run file of the end-to-end tests. When the stub opens it
// after the extraction, it leaves marker.txt in its current directory with
// that directory and its command line, so the test can tell that it ran and
// where it started.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    wchar_t text[2 * MAX_PATH + 64] = {};
    GetCurrentDirectoryW(MAX_PATH, text);
    lstrcatW(text, L"\n");
    lstrcpynW(text + lstrlenW(text), GetCommandLineW(), MAX_PATH);
    char bytes[sizeof text * 2];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
    HANDLE file = CreateFileW(L"marker.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written;
    WriteFile(file, bytes, length > 0 ? static_cast<DWORD>(length - 1) : 0, &written, nullptr);
    CloseHandle(file);
    return 0;
}
