#include "cli.h"

#include <cstdio>

#include "ahead_decoder.h"
#include "commands.h"
#include "base/code_page.h"
#include "base/platform.h"
#include "tool_text.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  kivosfx list ARCHIVE\n"
    "  kivosfx test ARCHIVE [-j N]\n"
    "  kivosfx extract ARCHIVE [-C DIR] [-v] [-j N]\n"
    "  kivosfx build -o OUT --stub STUB --archive FILE.lzh [--title T] [--folder F]\n"
    "                [--program-files] [--target PATH] [--start-menu N] [--desktop N]\n"
    "                [--send-to N] [--run PATH] [--shortcut-name NAME] [--no-settings]\n"
    "options for list, test and extract:\n"
    "  --codepage CP   code page of narrow names in the archive (932, UTF-8, ...);\n"
    "                  default: the archive's own, else UTF-8 when the names are\n"
    "                  valid UTF-8, else 932 (Shift_JIS) for MS-DOS and Windows\n"
    "                  archives, else the locale's\n"
    "  -j N            threads that decode (default: one per processor); files\n"
    "                  are still written in archive order\n"
    "ARCHIVE is a plain LHA archive or a self-extracting program.\n";

int Usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "kivosfx: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

bool ParseOption(const std::u16string& text, uint8_t& value) {
    std::string digits = ToUtf8(text);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    int number = std::stoi(digits);
    if (number > 255) return false;
    value = static_cast<uint8_t>(number);
    return true;
}

}  // namespace

int RunKivosfx(const std::vector<std::u16string>& args) {
    if (args.empty()) return Usage("");
    std::string command = ToUtf8(args[0]);
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }

    std::vector<std::u16string> positional;
    std::u16string directory, output, stub, archive;
    bool verbose = false;
    ReadOptions read;
    read.threads = DefaultDecodeThreads();
    BuildOptions build;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string arg = ToUtf8(args[i]);
        auto value = [&](std::u16string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        auto option = [&](uint8_t& into) {
            std::u16string text;
            return value(text) && ParseOption(text, into);
        };
        bool ok = true;
        if (command == "build") {
            if (arg == "-o") ok = value(output);
            else if (arg == "--stub") ok = value(stub);
            else if (arg == "--archive") ok = value(archive);
            else if (arg == "--title") ok = value(build.title);
            else if (arg == "--folder") ok = value(build.folder);
            else if (arg == "--program-files") build.programFiles = true;
            else if (arg == "--target") ok = value(build.target);
            else if (arg == "--start-menu") ok = option(build.startMenu);
            else if (arg == "--desktop") ok = option(build.desktop);
            else if (arg == "--send-to") ok = option(build.sendTo);
            else if (arg == "--run") ok = value(build.run);
            else if (arg == "--shortcut-name") ok = value(build.shortcutName);
            else if (arg == "--no-settings") build.settings = false;
            else return Usage("unknown option for build: " + arg);
        } else if (arg == "--codepage") {
            std::u16string page;
            if (!value(page)) return Usage("--codepage needs a value");
            uint32_t codePage = 0;
            if (!ParseCodePageName(ToUtf8(page).c_str(), codePage) || !PlatformCodePageAvailable(codePage)) {
                return Usage("unknown code page: " + ToUtf8(page));
            }
            read.names.codePage = codePage;
        } else if (command == "extract" && arg == "-C") {
            ok = value(directory);
        } else if (command == "extract" && arg == "-v") {
            verbose = true;
        } else if ((command == "extract" || command == "test") && arg == "-j") {
            std::u16string count;
            uint8_t n = 0;
            if (!value(count) || !ParseOption(count, n) || n == 0 || n > 64) {
                return Usage("-j needs a number of threads from 1 to 64");
            }
            read.threads = n;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return Usage("unknown option: " + arg);
        } else {
            positional.push_back(args[i]);
        }
        if (!ok) return Usage("bad or missing value for " + arg);
    }

    if (command == "build") {
        if (output.empty() || stub.empty() || archive.empty()) {
            return Usage("build needs -o, --stub and --archive");
        }
        return BuildCommand(output, stub, archive, build);
    }
    if (command != "list" && command != "test" && command != "extract") {
        return Usage("unknown command: " + command);
    }
    if (positional.size() != 1) return Usage(command + " takes one ARCHIVE");
    InstallInterruptHandler();
    if (command == "list") return ListCommand(positional[0], read);
    if (command == "test") return TestCommand(positional[0], read);
    return ExtractCommand(positional[0], directory, verbose, read);
}
