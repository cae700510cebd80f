#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include "cli.h"
#include "tool_text.h"

#ifdef _WIN32
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    // The progress bar redraws its line with "\r" and ESC [K.
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(errors, &mode)) SetConsoleMode(errors, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    return RunKivosfx(args);
}
#else
int main(int argc, char** argv) {
    // Past a file-size limit a write should fail like any other, naming the
    // reason, rather than end the process and leave half a file.
    std::signal(SIGXFSZ, SIG_IGN);
    // Names are converted from the locale's character set unless --codepage says otherwise.
    std::setlocale(LC_CTYPE, "");
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(FromUtf8(argv[i]));
    return RunKivosfx(args);
}
#endif
