#include "cli.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "ahead_decoder.h"
#include "base/code_page.h"
#include "base/platform.h"
#include "command_support.h"
#include "commands.h"
#include "create_report.h"
#include "create/setup_file.h"
#include "extract/settings.h"
#include "help_text.h"
#include "lha/method.h"
#include "terminal.h"
#include "tool_text.h"

namespace {

// Everything a command line's options say, gathered before the command runs.
struct Choices {
    ReadOptions read;
    bool json = false;
    ExtractChoices extract;
    std::u16string output;
    BuildInput build;
    BuildOptions settings;
    CreateOptions create;
    std::vector<std::string> fileOnly;       // options that need PATH... (build)
    std::vector<std::string> settingsGiven;  // options that --no-settings excludes
};

struct Given;
// Takes one option into the choices; a usage problem ("" when none).
typedef std::string (*ApplyOption)(Choices& choices, const Given& given);

struct OptionRule {
    const char* longName;  // without "--"; null for short-only options
    char shortName;        // 0 for long-only options; '#' for -1 .. -9
    bool takesValue;
    const char* commands;  // the commands that take it, each between spaces
    ApplyOption apply;
};

struct Given {
    const OptionRule* rule;
    std::string spelled;    // as the user wrote it: "--title", "-C"
    std::u16string value;
};

bool ParseThreads(const std::u16string& text, unsigned& threads);
bool ParseMethod(const std::u16string& text, std::string& method);
bool ParseShortcutOption(const std::string& text, uint8_t& value);

// A text for the version resource: something to show, on one line.
std::string IdentityText(const Given& g, std::u16string VersionTexts::*field, Choices& c) {
    if (g.value.empty()) return "option '" + g.spelled + "' needs a text";
    for (char16_t unit : g.value) {
        if (unit < 0x20 || unit == 0x7F) return "option '" + g.spelled + "' holds a control character";
    }
    c.build.version.*field = g.value;
    return "";
}

// A value outside the four words and 0-3 is a usage error like any other
// option value: the stub would read other bits as noise.
std::string Shortcut(Choices& c, const Given& g, uint8_t BuildOptions::*field) {
    if (!ParseShortcutOption(ToUtf8(g.value), c.settings.*field)) {
        return "option '" + g.spelled + "' needs no, yes, fixed-no, fixed-yes or a number from 0 to 3, not '" +
               ToUtf8(g.value) + "'";
    }
    c.settingsGiven.push_back(g.spelled);
    return "";
}

std::string SettingsText(Choices& c, const Given& g, std::u16string BuildOptions::*field) {
    c.settings.*field = g.value;
    c.settingsGiven.push_back(g.spelled);
    return "";
}

// Every option of every command, one row each: adding an option is a row.
const OptionRule kOptions[] = {
    {"help", 'h', false, " list test extract cat create build ", [](Choices&, const Given&) { return std::string(); }},
    {"codepage", 0, true, " list test extract cat ",
     [](Choices& c, const Given& g) {
         uint32_t codePage = 0;
         if (!ParseCodePageName(ToUtf8(g.value).c_str(), codePage) || !PlatformCodePageAvailable(codePage)) {
             return "unknown code page '" + ToUtf8(g.value) + "'";
         }
         c.read.names.codePage = codePage;
         return std::string();
     }},
    {"jobs", 'j', true, " test extract create build ",
     [](Choices& c, const Given& g) {
         if (!ParseThreads(g.value, c.read.threads)) {
             return "option '" + g.spelled + "' needs a number of threads from 1 to 64, not '" + ToUtf8(g.value) +
                    "'";
         }
         c.create.threads = c.read.threads;
         return std::string();
     }},
    {"json", 0, false, " list ", [](Choices& c, const Given&) { c.json = true; return std::string(); }},
    {"directory", 'C', true, " extract create build ",
     [](Choices& c, const Given& g) {
         c.extract.directory = g.value;
         c.create.directory = g.value;
         c.fileOnly.push_back(g.spelled);
         return std::string();
     }},
    {"verbose", 'v', false, " extract ", [](Choices& c, const Given&) { c.extract.verbose = true; return std::string(); }},
    {"keep-old-files", 'k', false, " extract ",
     [](Choices& c, const Given&) { c.extract.keepExisting = true; return std::string(); }},
    {"keep-damaged", 0, false, " extract ",
     [](Choices& c, const Given&) { c.extract.keepDamaged = true; return std::string(); }},
    {"force", 0, false, " extract ", [](Choices& c, const Given&) { c.extract.force = true; return std::string(); }},
    {"preserve-permissions", 'p', false, " extract ",
     [](Choices& c, const Given&) { c.extract.exactModes = true; return std::string(); }},
    {"owner", 0, false, " create build ",
     [](Choices& c, const Given& g) {
         c.create.owner = true;
         c.fileOnly.push_back(g.spelled);
         return std::string();
     }},
    {"output", 'o', true, " create build ", [](Choices& c, const Given& g) { c.output = g.value; return std::string(); }},
    {"method", 'm', true, " create build ",
     [](Choices& c, const Given& g) {
         if (!ParseMethod(g.value, c.create.method)) {
             return "unknown method '" + ToUtf8(g.value) + "': use " + EncodableMethodNames(false, true);
         }
         c.fileOnly.push_back(g.spelled);
         return std::string();
     }},
    {nullptr, '#', false, " create build ",
     [](Choices& c, const Given& g) {
         c.create.effort = g.value[0] - u'0';
         c.fileOnly.push_back(g.spelled);
         return std::string();
     }},
    {"stub", 0, true, " build ", [](Choices& c, const Given& g) { c.build.stub = g.value; return std::string(); }},
    {"archive", 0, true, " build ", [](Choices& c, const Given& g) { c.build.archive = g.value; return std::string(); }},
    {"title", 0, true, " build ", [](Choices& c, const Given& g) { return SettingsText(c, g, &BuildOptions::title); }},
    {"folder", 0, true, " build ", [](Choices& c, const Given& g) { return SettingsText(c, g, &BuildOptions::folder); }},
    {"program-files", 0, false, " build ",
     [](Choices& c, const Given& g) {
         c.settings.programFiles = true;
         c.settingsGiven.push_back(g.spelled);
         return std::string();
     }},
    {"target", 0, true, " build ", [](Choices& c, const Given& g) { return SettingsText(c, g, &BuildOptions::target); }},
    {"start-menu", 0, true, " build ",
     [](Choices& c, const Given& g) { return Shortcut(c, g, &BuildOptions::startMenu); }},
    {"desktop", 0, true, " build ", [](Choices& c, const Given& g) { return Shortcut(c, g, &BuildOptions::desktop); }},
    {"send-to", 0, true, " build ", [](Choices& c, const Given& g) { return Shortcut(c, g, &BuildOptions::sendTo); }},
    {"run", 0, true, " build ", [](Choices& c, const Given& g) { return SettingsText(c, g, &BuildOptions::run); }},
    {"shortcut-name", 0, true, " build ",
     [](Choices& c, const Given& g) { return SettingsText(c, g, &BuildOptions::shortcutName); }},
    {"no-settings", 0, false, " build ",
     [](Choices& c, const Given&) { c.settings.settings = false; return std::string(); }},
    {"unchecked", 0, false, " build ", [](Choices& c, const Given&) { c.build.unchecked = true; return std::string(); }},
    {"product-name", 0, true, " build ",
     [](Choices& c, const Given& g) { return IdentityText(g, &VersionTexts::productName, c); }},
    {"product-version", 0, true, " build ",
     [](Choices& c, const Given& g) {
         if (!ParseVersionNumber(g.value, c.build.version.version)) {
             return "option '" + g.spelled + "' needs four numbers from 0 to 65535 with dots between (1.2.0.0), not '" +
                    ToUtf8(g.value) + "'";
         }
         c.build.version.hasVersion = true;
         return std::string();
     }},
    {"company", 0, true, " build ", [](Choices& c, const Given& g) { return IdentityText(g, &VersionTexts::company, c); }},
    {"description", 0, true, " build ",
     [](Choices& c, const Given& g) { return IdentityText(g, &VersionTexts::description, c); }},
    {"copyright", 0, true, " build ",
     [](Choices& c, const Given& g) { return IdentityText(g, &VersionTexts::copyright, c); }},
    {"icon", 0, true, " build ",
     [](Choices& c, const Given& g) {
         if (g.value.empty()) return "option '" + g.spelled + "' needs an .ico file";
         c.build.icon = g.value;
         return std::string();
     }},
};

std::vector<const OptionRule*> OptionsOf(const std::string& command) {
    std::vector<const OptionRule*> rules;
    std::string key = " " + command + " ";
    for (const OptionRule& rule : kOptions) {
        if (std::strstr(rule.commands, key.c_str())) rules.push_back(&rule);
    }
    return rules;
}

bool ShortMatches(const OptionRule& rule, char16_t letter) {
    if (rule.shortName == '#') return letter >= u'1' && letter <= u'9';
    return rule.shortName && letter == static_cast<char16_t>(rule.shortName);
}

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
bool Parse(const std::vector<std::u16string>& args, size_t first, const std::vector<const OptionRule*>& rules,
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
            for (const OptionRule* s : rules) {
                if (s->longName && name == s->longName) rule = s;
            }
            std::string spelled = "--" + name;
            if (!rule) {
                problem = "unknown option '" + spelled + "'";
                return false;
            }
            Given g{rule, spelled, u""};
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
            for (const OptionRule* s : rules) {
                if (ShortMatches(*s, letter)) rule = s;
            }
            std::string spelled = "-" + ToUtf8(arg.substr(k, 1));
            if (!rule) {
                // In a cluster ("-10", "-vx") the letter alone would not say
                // which argument it came from.
                problem = "unknown option '" + spelled + "'";
                if (arg.size() > 2) problem += " (in '" + Printable(ToUtf8(arg)) + "')";
                return false;
            }
            Given g{rule, spelled, u""};
            if (rule->shortName == '#') g.value = std::u16string(1, letter);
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

// "lh7" or "-lh7-", in any case: an encodable row of the method table.
bool ParseMethod(const std::u16string& text, std::string& method) {
    std::string name = ToUtf8(text);
    if (name.size() == 5 && name[0] == '-' && name[4] == '-') name = name.substr(1, 3);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() != 3) return false;
    std::string id = "-" + name + "-";
    const Method* row = FindMethod(reinterpret_cast<const uint8_t*>(id.data()));
    if (!row || !EncodesFiles(*row)) return false;
    method = id;
    return true;
}

int PrintHelp(const char* page) {
    std::fputs(page, stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

int RunCommand(const std::string& command, const std::vector<std::u16string>& args) {
    std::vector<const OptionRule*> rules = OptionsOf(command);
    // --help wins over everything else on the line, as with GNU programs.
    for (size_t i = 1; i < args.size() && args[i] != u"--"; ++i) {
        if (args[i] == u"--help" || args[i] == u"-h") return PrintHelp(CommandHelp(command));
    }
    std::vector<Given> given;
    std::vector<std::u16string> positional;
    std::string problem;
    if (!Parse(args, 1, rules, given, positional, problem)) return ReportUsage(command, problem);

    Choices choices;
    choices.read.threads = DefaultDecodeThreads();
    choices.create.threads = DefaultDecodeThreads();
    for (const Given& g : given) {
        std::string wrong = g.rule->apply(choices, g);
        if (!wrong.empty()) return ReportUsage(command, wrong);
    }
    ReadOptions& read = choices.read;
    BuildOptions& settings = choices.settings;
    BuildInput& build = choices.build;
    const CreateOptions& create = choices.create;
    const std::u16string& output = choices.output;
    const std::vector<std::string>& fileOnly = choices.fileOnly;
    const std::vector<std::string>& settingsGiven = choices.settingsGiven;

    if (command == "list" || command == "test") {
        if (positional.empty()) return ReportUsage(command, command + " needs an ARCHIVE");
        std::vector<std::u16string> patterns(positional.begin() + 1, positional.end());
        InstallInterruptHandler();
        return command == "list" ? ListCommand(positional[0], patterns, read, choices.json)
                                 : TestCommand(positional[0], patterns, read);
    }
    if (command == "extract") {
        if (positional.empty()) return ReportUsage(command, "extract needs an ARCHIVE");
        choices.extract.patterns.assign(positional.begin() + 1, positional.end());
        InstallInterruptHandler();
        return ExtractCommand(positional[0], choices.extract, read);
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
        if (output == u"-" && StandardOutputIsTerminal()) {
            return ReportUsage(command, "refusing to write an archive to a terminal: redirect standard output, or "
                                        "name a file with -o");
        }
        choices.create.paths = positional;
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
    // Texts too long for the settings block are option values like any
    // other: a usage error, said before anything is read or written.
    if (settings.settings) {
        SettingsBlockError blockError;
        if (EncodeSettingsBlock(settings, blockError).empty()) {
            return ReportUsage(command, SettingsBlockErrorText(blockError, settings));
        }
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
