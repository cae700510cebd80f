#include "cli.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "ahead_decoder.h"
#include "base/code_page.h"
#include "base/platform.h"
#include "commands.h"
#include "create/setup_file.h"
#include "extract/settings.h"
#include "help_text.h"
#include "terminal.h"
#include "tool_text.h"

namespace {

enum OptionId {
    kHelp,
    kCodePage,
    kJobs,
    kJson,
    kDirectory,
    kVerbose,
    kKeep,
    kOutput,
    kMethod,
    kEffort,
    kStub,
    kArchive,
    kTitle,
    kFolder,
    kProgramFiles,
    kTarget,
    kStartMenu,
    kDesktop,
    kSendTo,
    kRun,
    kShortcutName,
    kNoSettings,
    kUnchecked,
    kProductName,
    kProductVersion,
    kCompany,
    kDescription,
    kCopyright,
    kIcon,
};

struct OptionRule {
    const char* longName;  // without "--"; null for short-only options
    char shortName;        // 0 for long-only options
    bool takesValue;
    OptionId id;
};

const OptionRule kHelpOption = {"help", 'h', false, kHelp};
const OptionRule kCodePageOption = {"codepage", 0, true, kCodePage};
const OptionRule kJobsOption = {"jobs", 'j', true, kJobs};
const OptionRule kDirectoryOption = {"directory", 'C', true, kDirectory};
const OptionRule kOutputOption = {"output", 'o', true, kOutput};
const OptionRule kMethodOption = {"method", 'm', true, kMethod};

std::vector<OptionRule> OptionsOf(const std::string& command) {
    std::vector<OptionRule> options = {kHelpOption};
    auto add = [&](std::initializer_list<OptionRule> more) { options.insert(options.end(), more); };
    auto addEffort = [&] {
        for (char digit = '1'; digit <= '9'; ++digit) options.push_back({nullptr, digit, false, kEffort});
    };
    if (command == "list") {
        add({kCodePageOption, {"json", 0, false, kJson}});
    } else if (command == "test") {
        add({kCodePageOption, kJobsOption});
    } else if (command == "extract") {
        add({kCodePageOption, kJobsOption, kDirectoryOption, {"verbose", 'v', false, kVerbose},
             {"keep-old-files", 'k', false, kKeep}});
    } else if (command == "cat") {
        add({kCodePageOption});
    } else if (command == "create") {
        add({kOutputOption, kDirectoryOption, kMethodOption, kJobsOption});
        addEffort();
    } else if (command == "build") {
        add({kOutputOption, kDirectoryOption, kMethodOption, kJobsOption, {"stub", 0, true, kStub},
             {"archive", 0, true, kArchive}, {"title", 0, true, kTitle}, {"folder", 0, true, kFolder},
             {"program-files", 0, false, kProgramFiles}, {"target", 0, true, kTarget},
             {"start-menu", 0, true, kStartMenu}, {"desktop", 0, true, kDesktop},
             {"send-to", 0, true, kSendTo}, {"run", 0, true, kRun},
             {"shortcut-name", 0, true, kShortcutName}, {"no-settings", 0, false, kNoSettings},
             {"unchecked", 0, false, kUnchecked}, {"product-name", 0, true, kProductName},
             {"product-version", 0, true, kProductVersion}, {"company", 0, true, kCompany},
             {"description", 0, true, kDescription}, {"copyright", 0, true, kCopyright}, {"icon", 0, true, kIcon}});
        addEffort();
    }
    return options;
}

struct Given {
    OptionId id;
    std::string spelled;    // as the user wrote it: "--title", "-C"
    std::u16string value;
};

// The problem on one line, where to read more on the next, as GNU tools do.
int ReportUsage(const std::string& command, const std::string& problem) {
    std::fprintf(stderr, "kivosfx: %s\n", Printable(problem).c_str());
    std::string help = command.empty() ? "kivosfx --help" : "kivosfx " + command + " --help";
    std::fprintf(stderr, "Try '%s' for more information.\n", help.c_str());
    return kExitUsage;
}

// GNU-style: options anywhere, "--opt value" and "--opt=value", clusters
// of short options ("-vk", "-j4", "-CDIR"), "--" before arguments that
// start with '-'.
bool Parse(const std::vector<std::u16string>& args, size_t first, const std::vector<OptionRule>& rules,
           std::vector<Given>& given, std::vector<std::u16string>& positional, std::string& problem) {
    bool optionsEnded = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != u'-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == u'-') {
            size_t equals = arg.find(u'=');
            std::string name = ToUtf8(arg.substr(2, equals == std::u16string::npos ? std::u16string::npos : equals - 2));
            const OptionRule* rule = nullptr;
            for (const OptionRule& s : rules) {
                if (s.longName && name == s.longName) rule = &s;
            }
            std::string spelled = "--" + name;
            if (!rule) {
                problem = "unknown option '" + spelled + "'";
                return false;
            }
            Given g{rule->id, spelled, u""};
            if (rule->takesValue) {
                if (equals != std::u16string::npos) {
                    g.value = arg.substr(equals + 1);
                } else if (i + 1 < args.size()) {
                    g.value = args[++i];
                } else {
                    problem = "option '" + spelled + "' needs a value";
                    return false;
                }
            } else if (equals != std::u16string::npos) {
                problem = "option '" + spelled + "' takes no value";
                return false;
            }
            given.push_back(g);
            continue;
        }
        for (size_t k = 1; k < arg.size(); ++k) {
            char16_t letter = arg[k];
            const OptionRule* rule = nullptr;
            for (const OptionRule& s : rules) {
                if (s.shortName && letter == static_cast<char16_t>(s.shortName)) rule = &s;
            }
            std::string spelled = "-" + ToUtf8(arg.substr(k, 1));
            if (!rule) {
                problem = "unknown option '" + spelled + "'";
                return false;
            }
            Given g{rule->id, spelled, u""};
            if (rule->id == kEffort) g.value = std::u16string(1, letter);
            if (rule->takesValue) {
                if (k + 1 < arg.size()) {
                    g.value = arg.substr(k + 1);
                } else if (i + 1 < args.size()) {
                    g.value = args[++i];
                } else {
                    problem = "option '" + spelled + "' needs a value";
                    return false;
                }
                given.push_back(g);
                break;
            }
            given.push_back(g);
        }
    }
    return true;
}

// A shortcut option as the user may give it: "no" (1: unchecked, may be
// checked), "yes" (3: checked, may be unchecked), "fixed-no" (0: unchecked,
// greyed out), "fixed-yes" (2: checked, greyed out), or the byte 0-3
// itself. False for anything else: the stub would read other bits as noise.
bool ParseShortcutOption(const std::string& text, uint8_t& value) {
    static const struct {
        const char* word;
        uint8_t value;
    } words[] = {
        {"fixed-no", 0}, {"no", OPTION_ENABLED}, {"fixed-yes", OPTION_WANTED},
        {"yes", OPTION_ENABLED | OPTION_WANTED}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3},
    };
    for (const auto& w : words) {
        if (text == w.word) {
            value = w.value;
            return true;
        }
    }
    return false;
}

bool ParseThreads(const std::u16string& text, unsigned& threads) {
    std::string digits = ToUtf8(text);
    if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    int n = std::stoi(digits);
    if (n < 1 || n > 64) return false;
    threads = static_cast<unsigned>(n);
    return true;
}

bool ParseMethod(const std::u16string& text, std::string& method) {
    std::string name = ToUtf8(text);
    if (name.size() == 5 && name[0] == '-' && name[4] == '-') name = name.substr(1, 3);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "lh0" && name != "lh5" && name != "lh6" && name != "lh7") return false;
    method = "-" + name + "-";
    return true;
}

// A text for the version resource: something to show, on one line.
bool IdentityText(const Given& g, std::u16string& into, std::string& problem) {
    if (g.value.empty()) {
        problem = "option '" + g.spelled + "' needs a text";
        return false;
    }
    for (char16_t unit : g.value) {
        if (unit < 0x20 || unit == 0x7F) {
            problem = "option '" + g.spelled + "' holds a control character";
            return false;
        }
    }
    into = g.value;
    return true;
}

int PrintHelp(const char* page) {
    std::fputs(page, stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

int RunCommand(const std::string& command, const std::vector<std::u16string>& args) {
    std::vector<OptionRule> rules = OptionsOf(command);
    // --help wins over everything else on the line, as with GNU programs.
    for (size_t i = 1; i < args.size() && args[i] != u"--"; ++i) {
        if (args[i] == u"--help" || args[i] == u"-h") return PrintHelp(CommandHelp(command));
    }
    std::vector<Given> given;
    std::vector<std::u16string> positional;
    std::string problem;
    if (!Parse(args, 1, rules, given, positional, problem)) return ReportUsage(command, problem);

    ReadOptions read;
    read.threads = DefaultDecodeThreads();
    bool json = false;
    ExtractChoices choices;
    std::u16string output;
    BuildInput build;
    BuildOptions settings;
    CreateOptions create;
    create.threads = DefaultDecodeThreads();
    std::vector<std::string> fileOnly;      // options that need PATH... (build)
    std::vector<std::string> settingsGiven;  // options that --no-settings excludes
    // The option bytes are checked once the command line is known to be
    // well formed: a value outside 0-3 is a refusal, not a usage error.
    std::map<OptionId, std::pair<std::string, std::u16string>> shortcutValues;

    for (const Given& g : given) {
        switch (g.id) {
        case kHelp: break;
        case kCodePage: {
            uint32_t codePage = 0;
            if (!ParseCodePageName(ToUtf8(g.value).c_str(), codePage) || !PlatformCodePageAvailable(codePage)) {
                return ReportUsage(command, "unknown code page '" + ToUtf8(g.value) + "'");
            }
            read.names.codePage = codePage;
            break;
        }
        case kJobs:
            if (!ParseThreads(g.value, read.threads)) {
                return ReportUsage(command, "option '" + g.spelled + "' needs a number of threads from 1 to 64, not '" +
                                                ToUtf8(g.value) + "'");
            }
            create.threads = read.threads;
            break;
        case kJson: json = true; break;
        case kDirectory:
            choices.directory = g.value;
            create.directory = g.value;
            fileOnly.push_back(g.spelled);
            break;
        case kVerbose: choices.verbose = true; break;
        case kKeep: choices.keepExisting = true; break;
        case kOutput: output = g.value; break;
        case kMethod:
            if (!ParseMethod(g.value, create.method)) {
                return ReportUsage(command, "unknown method '" + ToUtf8(g.value) + "': use lh7, lh6, lh5 or lh0");
            }
            fileOnly.push_back(g.spelled);
            break;
        case kEffort:
            create.effort = g.value[0] - u'0';
            fileOnly.push_back(g.spelled);
            break;
        case kStub: build.stub = g.value; break;
        case kArchive: build.archive = g.value; break;
        case kTitle: settings.title = g.value; settingsGiven.push_back(g.spelled); break;
        case kFolder: settings.folder = g.value; settingsGiven.push_back(g.spelled); break;
        case kProgramFiles: settings.programFiles = true; settingsGiven.push_back(g.spelled); break;
        case kTarget: settings.target = g.value; settingsGiven.push_back(g.spelled); break;
        case kRun: settings.run = g.value; settingsGiven.push_back(g.spelled); break;
        case kShortcutName: settings.shortcutName = g.value; settingsGiven.push_back(g.spelled); break;
        case kStartMenu:
        case kDesktop:
        case kSendTo:
            shortcutValues[g.id] = {g.spelled, g.value};
            settingsGiven.push_back(g.spelled);
            break;
        case kNoSettings: settings.settings = false; break;
        case kUnchecked: build.unchecked = true; break;
        case kProductName:
        case kCompany:
        case kDescription:
        case kCopyright: {
            VersionTexts& v = build.version;
            std::u16string& into = g.id == kProductName ? v.productName
                                   : g.id == kCompany   ? v.company
                                   : g.id == kDescription ? v.description
                                                          : v.copyright;
            if (!IdentityText(g, into, problem)) return ReportUsage(command, problem);
            break;
        }
        case kProductVersion:
            if (!ParseVersionNumber(g.value, build.version.version)) {
                return ReportUsage(command, "option '" + g.spelled +
                                                "' needs four numbers from 0 to 65535 with dots between (1.2.0.0), "
                                                "not '" + ToUtf8(g.value) + "'");
            }
            build.version.hasVersion = true;
            break;
        case kIcon:
            if (g.value.empty()) return ReportUsage(command, "option '" + g.spelled + "' needs an .ico file");
            build.icon = g.value;
            break;
        }
    }

    if (command == "list" || command == "test") {
        if (positional.empty()) return ReportUsage(command, command + " needs an ARCHIVE");
        std::vector<std::u16string> patterns(positional.begin() + 1, positional.end());
        InstallInterruptHandler();
        return command == "list" ? ListCommand(positional[0], patterns, read, json)
                                 : TestCommand(positional[0], patterns, read);
    }
    if (command == "extract") {
        if (positional.empty()) return ReportUsage(command, "extract needs an ARCHIVE");
        choices.patterns.assign(positional.begin() + 1, positional.end());
        InstallInterruptHandler();
        return ExtractCommand(positional[0], choices, read);
    }
    if (command == "cat") {
        if (positional.empty()) return ReportUsage(command, "cat needs an ARCHIVE and at least one PATH");
        if (positional.size() < 2) return ReportUsage(command, "cat needs at least one PATH after the ARCHIVE");
        InstallInterruptHandler();
        return CatCommand(positional[0], std::vector<std::u16string>(positional.begin() + 1, positional.end()), read);
    }
    if (command == "create") {
        if (output.empty()) return ReportUsage(command, "create needs -o OUT");
        if (positional.empty()) return ReportUsage(command, "create needs at least one PATH to put in");
        create.paths = positional;
        InstallInterruptHandler();
        return CreateCommand(output, create);
    }
    // build
    if (output.empty()) return ReportUsage(command, "build needs -o OUT");
    if (!build.archive.empty() && !positional.empty()) {
        return ReportUsage(command, "build takes --archive or PATH..., not both (unexpected argument '" +
                                        ToUtf8(positional[0]) + "')");
    }
    if (build.archive.empty() && positional.empty()) {
        return ReportUsage(command, "build needs --archive FILE.lzh or the PATHs to put in");
    }
    if (!build.archive.empty() && !fileOnly.empty()) {
        return ReportUsage(command, "option '" + fileOnly[0] + "' applies to PATH..., not to --archive");
    }
    if (!settings.settings && !settingsGiven.empty()) {
        return ReportUsage(command, "option '" + settingsGiven[0] + "' cannot be combined with --no-settings");
    }
    for (const auto& value : shortcutValues) {
        uint8_t byte = 0;
        if (!ParseShortcutOption(ToUtf8(value.second.second), byte)) {
            std::fprintf(stderr,
                         "kivosfx: %s: '%s' is no shortcut choice: use no, yes, fixed-no, fixed-yes or a number "
                         "from 0 to 3\n",
                         value.second.first.c_str(), Printable(ToUtf8(value.second.second)).c_str());
            return kExitFailed;
        }
        (value.first == kStartMenu ? settings.startMenu : value.first == kDesktop ? settings.desktop
                                                                                  : settings.sendTo) = byte;
    }
    build.output = output;
    build.create = create;
    build.create.paths = positional;
    build.threads = read.threads;
    InstallInterruptHandler();
    return BuildCommand(build, settings);
}

}  // namespace

int RunKivosfx(const std::vector<std::u16string>& args) {
    if (args.empty()) return ReportUsage("", "no command given");
    std::string first = ToUtf8(args[0]);
    if (first == "-h" || first == "--help") return PrintHelp(OverviewHelp());
    if (first == "-V" || first == "--version") {
        std::fputs(VersionText().c_str(), stdout);
        return kExitOk;
    }
    if (first == "help") {
        std::vector<std::u16string> rest;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == u"-h" || args[i] == u"--help") return PrintHelp(CommandHelp("help"));
            if (args[i] != u"--") rest.push_back(args[i]);
        }
        if (rest.empty()) return PrintHelp(OverviewHelp());
        if (rest.size() > 1) return ReportUsage("help", "unexpected argument '" + ToUtf8(rest[1]) + "'");
        const char* page = CommandHelp(ToUtf8(rest[0]));
        if (!page) return ReportUsage("", "unknown command '" + Printable(ToUtf8(rest[0])) + "'");
        return PrintHelp(page);
    }
    if (!first.empty() && first[0] == '-') return ReportUsage("", "unknown option '" + Printable(first) + "'");
    if (!CommandHelp(first)) return ReportUsage("", "unknown command '" + Printable(first) + "'");
    return InterruptedExitStatus(RunCommand(first, args));
}
