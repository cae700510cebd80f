/*
 * Turns a kivosfx command line into one of its commands. The first argument picks the command, and
 * one table of option rows serves parsing, the --help pages and the checks. RunKivosfx answers the
 * words that need no command (help, version, the overview page). RunCommand then takes the rows
 * whose command list names the command, lets Parse split the arguments into options and
 * positionals, and has each option's apply function write into one shared Choices. Only after
 * every option is applied are the list files read and the cross-option checks made, so an option's
 * place on the line never changes those checks.
 */
#include "cli.h"

#include <algorithm>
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
#include "patterns.h"
#include "terminal.h"
#include "tool_text.h"

namespace {

// Everything a command line's options say, gathered before the command runs.
struct Choices {
    // Reading choices for list, test, extract and cat; its thread count also becomes build's
    // thread count, and --codepage lands in its names.
    ReadOptions read;
    bool json = false;
    ExtractChoices extract;
    // The -o value; empty means -o was not given, which create and build refuse.
    std::u16string output;
    // Filled by build's own options here; RunCommand adds the output, the create options, the
    // paths, the extras and the threads just before BuildCommand.
    BuildInput build;
    BuildOptions settings;
    // Shared by create and build (method, effort, owner, directory, threads); build gets a copy of
    // it.
    CreateOptions create;
    CreateExtras createExtras;
    std::vector<std::u16string> excludeFrom;  // --exclude-from FILE, in order
    std::vector<std::u16string> filesFrom;    // -T FILE, in order
    bool nulSeparated = false;                // --null
    // Checked only for build, where any entry refuses --archive; the first entry is the option
    // named in the error.
    std::vector<std::string> fileOnly;       // options that need PATH... (build)
    std::vector<std::string> settingsGiven;  // options that --no-settings excludes
};

// Declared ahead because ApplyOption below takes it before its fields are defined.
struct Given;
// Takes one option into the choices; a usage problem ("" when none).
typedef std::string (*ApplyOption)(Choices& choices, const Given& given);

// Where an option is listed on its command's page: under "Options:", the
// build page's settings and identity headings, or at the end (--help).
enum Section { kGeneral, kSettings, kIdentity, kLast };

// One option for the commands that take it with one meaning: its names,
// its value, its line on their --help pages and what it does. The same
// option with another meaning elsewhere (-j decodes for test, compresses
// for create) is a row of its own.
struct OptionRule {
    const char* longName;  // without "--"; null for short-only options
    char shortName;        // 0 for long-only options; '#' for -1 .. -9
    const char* value;     // the value's name on the page ("N"); null when it takes none
    // Padding each name with spaces lets OptionsOf match whole words, so one command never matches
    // inside another's name.
    const char* commands;  // the commands that take it, each between spaces
    Section section;
    const char* help;
    // Returns the problem text, or an empty string when the option was taken; RunCommand stops at
    // the first non-empty one.
    ApplyOption apply;
};

// One option as found on the line: its row, its spelling for messages, and its value.
struct Given {
    const OptionRule* rule;
    std::string spelled;    // as the user wrote it: "--title", "-C"
    // Empty for options that take none; for -1 .. -9 it holds the digit itself, which Effort
    // reads.
    std::u16string value;
};

// Declared here because the table's apply functions call them before their definitions further
// down.
bool ParseThreads(const std::u16string& text, unsigned& threads);
bool ParseMethod(const std::u16string& text, std::string& method);
bool ParseShortcutOption(const std::string& text, uint8_t& value);

// A text for the version resource: something to show, on one line.
std::string IdentityText(const Given& g, std::u16string VersionTexts::*field, Choices& c) {
    // Only UTF-16 units below 0x20 and 0x7F are refused, so a tab or a line break fails; an empty
    // text fails on its own.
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
    // Parses straight into the field through the member pointer; ParseShortcutOption assigns only
    // on a match, so a bad value leaves the field untouched.
    if (!ParseShortcutOption(ToUtf8(g.value), c.settings.*field)) {
        return "option '" + g.spelled + "' needs no, yes, fixed-no, fixed-yes or a number from 0 to 3, not '" +
               ToUtf8(g.value) + "'";
    }
    // Recorded so --no-settings can refuse it later, naming the first such option as it was
    // spelled.
    c.settingsGiven.push_back(g.spelled);
    return "";
}

// No check here: the lengths of these texts are tested together when RunCommand encodes the
// settings block.
std::string SettingsText(Choices& c, const Given& g, std::u16string BuildOptions::*field) {
    c.settings.*field = g.value;
    c.settingsGiven.push_back(g.spelled);
    return "";
}

// Used by the --help rows, which only list the option: a stand-alone -h or --help is answered
// before any option is applied.
std::string NoEffect(Choices&, const Given&) { return std::string(); }

// Sets both thread counts from one value, so -j means the same whichever row of the command took
// it.
std::string Threads(Choices& c, const Given& g) {
    if (!ParseThreads(g.value, c.read.threads)) {
        return "option '" + g.spelled + "' needs a number of threads from 1 to 64, not '" + ToUtf8(g.value) + "'";
    }
    c.create.threads = c.read.threads;
    return std::string();
}

// One function serves the extract, create and build rows, so both directories are set; fileOnly
// matters only for build, which refuses -C with --archive.
std::string Directory(Choices& c, const Given& g) {
    c.extract.directory = g.value;
    c.create.directory = g.value;
    c.fileOnly.push_back(g.spelled);
    return std::string();
}

std::string Output(Choices& c, const Given& g) {
    c.output = g.value;
    return std::string();
}

std::string MethodOption(Choices& c, const Given& g) {
    if (!ParseMethod(g.value, c.create.method)) {
        // The message names the encodable methods from the method table.
        return "unknown method '" + ToUtf8(g.value) + "': use " + EncodableMethodNames(false, true);
    }
    c.fileOnly.push_back(g.spelled);
    return std::string();
}

std::string Effort(Choices& c, const Given& g) {
    // Parse hands over the digit the user typed ('1' to '9'), so -9 gives effort 9; no other value
    // reaches here.
    c.create.effort = g.value[0] - u'0';
    c.fileOnly.push_back(g.spelled);
    return std::string();
}

// Only switches owner storing on; no row here switches it back off.
std::string Owner(Choices& c, const Given& g) {
    c.create.owner = true;
    c.fileOnly.push_back(g.spelled);
    return std::string();
}

// Options that choose what goes in: with `build`, for PATH... only.
std::string ForPaths(Choices& c, const Given& g) {
    c.fileOnly.push_back(g.spelled);
    return std::string();
}

std::string CodePage(Choices& c, const Given& g) {
    uint32_t codePage = 0;
    // Refused both when the name is not recognised and when the platform cannot convert that code
    // page.
    if (!ParseCodePageName(ToUtf8(g.value).c_str(), codePage) || !PlatformCodePageAvailable(codePage)) {
        return "unknown code page '" + ToUtf8(g.value) + "'";
    }
    c.read.names.codePage = codePage;
    return std::string();
}

// Every option of every command, one row each, in the order the pages list
// them: adding an option is a row (and its use, and its test). The pages,
// the manual page and the completion follow from here.
const OptionRule kOptions[] = {
    {"output", 'o', "OUT", " create ", kGeneral,
     "the archive to write (replaced when it exists); '-' writes it to standard output (not to a terminal)", Output},
    {"output", 'o', "OUT", " build ", kGeneral, "the program to write (replaced when it exists)", Output},
    {"stub", 0, "STUB", " build ", kGeneral,
     "the stub to start it with (default: kivosfx-stub.exe beside kivosfx in a build tree, or "
     "../share/kivosfx/kivosfx-stub.exe from where kivosfx is installed)",
     [](Choices& c, const Given& g) { c.build.stub = g.value; return std::string(); }},
    {"archive", 0, "FILE", " build ", kGeneral, "put in this LHA archive, unchanged",
     [](Choices& c, const Given& g) { c.build.archive = g.value; return std::string(); }},
    {"directory", 'C', "DIR", " extract ", kGeneral,
     "extract into DIR, created when missing (default: the current folder)", Directory},
    {"directory", 'C', "DIR", " create ", kGeneral,
     "take the paths relative to DIR: they are stored as given, below it", Directory},
    {"directory", 'C', "DIR", " build ", kGeneral, "with PATH...: take the paths relative to DIR", Directory},
    {"force", 0, nullptr, " extract ", kGeneral,
     "extract even when the declared size is larger than the free space",
     [](Choices& c, const Given&) { c.extract.force = true; return std::string(); }},
    {"preserve-permissions", 'p', nullptr, " extract ", kGeneral,
     "the permission bits as stored, the umask left out (set-id and sticky bits are never set)",
     [](Choices& c, const Given&) { c.extract.exactModes = true; return std::string(); }},
    {"keep-old-files", 'k', nullptr, " extract ", kGeneral,
     "leave files that are already there as they are, and say how many at the end (with -v, each by name); no "
     "failure",
     [](Choices& c, const Given&) { c.extract.keepExisting = true; return std::string(); }},
    {"strip-components", 0, "N", " extract ", kGeneral,
     "take N levels off the front of each path (after the patterns chose by the whole path); an entry of N levels "
     "or fewer is skipped, and how many were is said at the end",
     [](Choices& c, const Given& g) {
         // At most four digits keeps stoul in range and the count within 0 to 9999; '0' is
         // accepted.
         std::string digits = ToUtf8(g.value);
         if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) {
             return "option '" + g.spelled + "' needs a number of levels from 0 to 9999, not '" + digits + "'";
         }
         c.extract.stripComponents = static_cast<uint32_t>(std::stoul(digits));
         return std::string();
     }},
    {"keep-damaged", 0, nullptr, " extract ", kGeneral,
     "keep a file whose CRC-16 does not match, as it came out, to be looked at",
     [](Choices& c, const Given&) { c.extract.keepDamaged = true; return std::string(); }},
    {"verbose", 'v', nullptr, " extract ", kGeneral, "print each path as it is written, relative to DIR",
     [](Choices& c, const Given&) { c.extract.verbose = true; return std::string(); }},
    {"method", 'm', "METHOD", " create ", kGeneral,
     "lh7 (default), lh6, lh5 or lh0 (stored); '-lh5-' and the like are taken too",
     MethodOption},
    {"method", 'm', "METHOD", " build ", kGeneral, "with PATH...: lh7 (default), lh6, lh5 or lh0 (stored)",
     MethodOption},
    {nullptr, '#', nullptr, " create ", kGeneral, "effort, from fastest to smallest (default: -6)", Effort},
    {nullptr, '#', nullptr, " build ", kGeneral, "with PATH...: effort, from fastest to smallest (default: -6)",
     Effort},
    {"jobs", 'j', "N", " test extract ", kGeneral,
     "decode on N threads (1 to 64; default: one per processor, at most 8). Entries are still written, checked "
     "and reported one by one in archive order: the result is the same with any N",
     Threads},
    {"jobs", 'j', "N", " create ", kGeneral,
     "compress on N threads (1 to 64; default: one per processor, at most 8); the archive is the same with any N",
     Threads},
    {"jobs", 'j', "N", " build ", kGeneral,
     "threads that compress (with PATH...) and that check the archive (1 to 64; default: one per processor, at "
     "most 8); the program is the same with any N",
     Threads},
    {"owner", 0, nullptr, " create ", kGeneral,
     "also store each entry's owner: user and group ids and names (extensions 0x51 to 0x53). Off by default: the "
     "archive then depends on the files alone, not on who has them",
     Owner},
    {"owner", 0, nullptr, " build ", kGeneral, "with PATH...: store each file's owner as 'create' does with it",
     Owner},
    {"exclude", 0, "PATTERN", " create build ", kGeneral,
     "leave out what PATTERN matches, as tar does: the path as it would be stored, whole or from any of its levels "
     "on ('*.pdb', '.git', 'build/tmp'), with the rules of 'extract' patterns; a folder left out takes everything "
     "below it. May be given again",
     [](Choices& c, const Given& g) {
         // Patterns add up in command-line order; ForPaths then marks the option as one that build
         // refuses with --archive.
         c.createExtras.excludes.push_back(g.value);
         return ForPaths(c, g);
     }},
    {"exclude-from", 0, "FILE", " create build ", kGeneral,
     "leave out what the patterns in FILE match, one a line, as --exclude",
     [](Choices& c, const Given& g) {
         // Only the file name is kept here; RunCommand reads the file after all options, adding
         // its patterns after the --exclude ones.
         c.excludeFrom.push_back(g.value);
         return ForPaths(c, g);
     }},
    {"files-from", 'T', "FILE", " create build ", kGeneral,
     "put in the paths FILE lists, one a line ('-': standard input), after those given",
     [](Choices& c, const Given& g) {
         // Not marked for fileOnly: the listed paths join the positionals, so with --archive the
         // 'not both' check names the first of them instead.
         c.filesFrom.push_back(g.value);
         return std::string();
     }},
    {"null", 0, nullptr, " create build ", kGeneral, "the lists of -T and --exclude-from end each item with a NUL byte, "
     "not a line's end",
     [](Choices& c, const Given& g) {
         // Applied before any list is read, so --null counts for every -T and --exclude-from on
         // the line, before or after it.
         c.nulSeparated = true;
         return ForPaths(c, g);
     }},
    {"verbose", 'v', nullptr, " create build ", kGeneral, "print each entry's name as it is stored",
     [](Choices& c, const Given& g) {
         // Same letter as extract's -v but a different row; OptionsOf keeps only the rows of the
         // running command, so the two never compete.
         c.createExtras.verbose = true;
         return ForPaths(c, g);
     }},
    {"quiet", 0, nullptr, " create build ", kGeneral,
     "print neither -v's names nor the summary at the end (entries, bytes in and out, their ratio and the time); "
     "problems are still said",
     [](Choices& c, const Given&) {
         // Not marked for fileOnly, so --quiet is accepted with build --archive too.
         c.createExtras.quiet = true;
         return std::string();
     }},
    {"unchecked", 0, nullptr, " build ", kGeneral,
     "make the program even when entries of the archive would not extract (damaged, an unknown method, a name no "
     "cleaning makes safe): each is named as a warning. For trying out how the program copes with such archives; "
     "the stub and the settings are checked all the same",
     [](Choices& c, const Given&) { c.build.unchecked = true; return std::string(); }},
    {"json", 0, nullptr, " list ", kGeneral,
     "print one JSON object instead: the archive's kind, its settings (null when there are none) and every entry "
     "with its path as 'extract' would write it (null when no cleaning makes it safe), its name as stored, mode, "
     "method, sizes, CRC-16 and time; a name that is no valid text has U+FFFD in it and its bytes in hex (pathBytes)",
     [](Choices& c, const Given&) { c.json = true; return std::string(); }},
    {"codepage", 0, "CP", " list test extract cat ", kGeneral,
     "read the archive's narrow names in code page CP (932, shift_jis, utf-8, 1252, ...), whatever the archive or "
     "the names themselves suggest",
     CodePage},
    {"title", 0, "TEXT", " build ", kSettings, "the title of its windows (default: \"Kivo SFX\")",
     [](Choices& c, const Given& g) { return SettingsText(c, g, &BuildOptions::title); }},
    {"folder", 0, "FOLDER", " build ", kSettings,
     "the destination the dialog proposes: absolute when it has a drive (C:\\Demo); otherwise below Program Files "
     "with --program-files, else below the folder the program is started from (its current directory)",
     [](Choices& c, const Given& g) { return SettingsText(c, g, &BuildOptions::folder); }},
    {"program-files", 0, nullptr, " build ", kSettings, "take a relative --folder below Program Files",
     [](Choices& c, const Given& g) {
         // A switch with no value, yet it joins settingsGiven like the other settings options, so
         // --no-settings refuses it.
         c.settings.programFiles = true;
         c.settingsGiven.push_back(g.spelled);
         return std::string();
     }},
    {"target", 0, "PATH", " build ", kSettings,
     "the file the shortcuts open: its path in the archive, which is its path relative to the folder the user "
     "extracts to (e.g. bin/demo.exe)",
     [](Choices& c, const Given& g) { return SettingsText(c, g, &BuildOptions::target); }},
    {"shortcut-name", 0, "NAME", " build ", kSettings,
     "the shortcuts' name (default: the --target's file name without its extension)",
     [](Choices& c, const Given& g) { return SettingsText(c, g, &BuildOptions::shortcutName); }},
    {"start-menu", 0, "WHEN", " build ", kSettings, "a shortcut to --target in the Start menu",
     [](Choices& c, const Given& g) { return Shortcut(c, g, &BuildOptions::startMenu); }},
    {"desktop", 0, "WHEN", " build ", kSettings, "a shortcut to --target on the desktop",
     [](Choices& c, const Given& g) { return Shortcut(c, g, &BuildOptions::desktop); }},
    {"send-to", 0, "WHEN", " build ", kSettings, "a shortcut to --target in the Send To menu",
     [](Choices& c, const Given& g) { return Shortcut(c, g, &BuildOptions::sendTo); }},
    {"run", 0, "PATH", " build ", kSettings,
     "a file to open once everything is extracted, relative to the folder the user extracts to like --target; only "
     "when this run extracted it and nothing failed, and never with /S",
     [](Choices& c, const Given& g) { return SettingsText(c, g, &BuildOptions::run); }},
    {"no-settings", 0, nullptr, " build ", kSettings,
     "write no settings (a block of one zero byte): the program then asks nothing, extracts at once into its "
     "current directory, makes no shortcuts and opens nothing; not together with the options above",
     [](Choices& c, const Given&) { c.settings.settings = false; return std::string(); }},
    {"language", 0, "LANG", " build ", kSettings,
     "the language of the program's windows and messages: auto (Japanese where Windows speaks Japanese, English "
     "everywhere else; the default), ja or en",
     [](Choices& c, const Given& g) {
         // Exact, case-sensitive match: 'JA' or 'Ja' falls through to the usage message below.
         static const struct {
             const char16_t* name;
             uint8_t value;
         } kLanguages[] = {{u"auto", kLanguageAuto}, {u"ja", kLanguageJapanese}, {u"en", kLanguageEnglish}};
         for (const auto& language : kLanguages) {
             if (g.value == language.name) {
                 c.settings.language = language.value;
                 return std::string();
             }
         }
         return "option '" + g.spelled + "' needs auto, ja or en, not '" + ToUtf8(g.value) + "'";
     }},
    {"no-finish-message", 0, nullptr, " build ", kSettings,
     "no message at the end of a clean run without --run that says where the files went",
     [](Choices& c, const Given&) {
         // ORed into the flags, so giving it twice is the same as giving it once.
         c.settings.flags |= kSetupFlagNoFinishMessage;
         return std::string();
     }},
    {"product-name", 0, "TEXT", " build ", kIdentity, "ProductName",
     [](Choices& c, const Given& g) { return IdentityText(g, &VersionTexts::productName, c); }},
    {"product-version", 0, "A.B.C.D", " build ", kIdentity,
     "ProductVersion and FileVersion, four numbers from 0 to 65535 (1.2.0.0)",
     [](Choices& c, const Given& g) {
         if (!ParseVersionNumber(g.value, c.build.version.version)) {
             return "option '" + g.spelled + "' needs four numbers from 0 to 65535 with dots between (1.2.0.0), not '" +
                    ToUtf8(g.value) + "'";
         }
         c.build.version.hasVersion = true;
         return std::string();
     }},
    {"company", 0, "TEXT", " build ", kIdentity, "CompanyName, the publisher",
     [](Choices& c, const Given& g) { return IdentityText(g, &VersionTexts::company, c); }},
    {"description", 0, "TEXT", " build ", kIdentity, "FileDescription",
     [](Choices& c, const Given& g) { return IdentityText(g, &VersionTexts::description, c); }},
    {"copyright", 0, "TEXT", " build ", kIdentity, "LegalCopyright",
     [](Choices& c, const Given& g) { return IdentityText(g, &VersionTexts::copyright, c); }},
    {"icon", 0, "FILE.ico", " build ", kIdentity,
     "the program's icon instead of the stub's: the file's images (PNG or bitmap), as many as fit, the sizes "
     "Windows shows most first (32, 16, 48, 256); each one left out is named",
     [](Choices& c, const Given& g) {
         // Only the path is kept; nothing is opened while parsing, so a missing file is not a
         // usage error.
         if (g.value.empty()) return "option '" + g.spelled + "' needs an .ico file";
         c.build.icon = g.value;
         return std::string();
     }},
    {"help", 'h', nullptr, " list test extract cat create build help ", kLast, "show this page and exit", NoEffect},
};

// Walks the whole table in order, so a command's page lists its options in table order; ' test '
// matches the list ' test extract ' but never part of a longer word.
std::vector<const OptionRule*> OptionsOf(const std::string& command) {
    std::vector<const OptionRule*> rules;
    std::string key = " " + command + " ";
    for (const OptionRule& rule : kOptions) {
        if (std::strstr(rule.commands, key.c_str())) rules.push_back(&rule);
    }
    return rules;
}

// The option as its command's page names it: "-j, --jobs=N".
std::string OptionLabel(const OptionRule& rule) {
    // Worked labels: jobs gives '-j, --jobs=N'; the long-only stub gives '    --stub=STUB', the
    // four spaces standing where '-x, ' would be; a short-only option with a value would give '-x
    // N'.
    if (rule.shortName == '#') return "-1 ... -9";
    std::string label = rule.shortName ? std::string("-") + rule.shortName : "";
    if (rule.longName) label += (rule.shortName ? ", --" : "    --") + std::string(rule.longName);
    if (rule.value) label += (rule.longName ? "=" : " ") + std::string(rule.value);
    return label;
}

std::string CommandPage(const std::string& command) {
    std::vector<OptionHelp> lines;
    // Each line carries its section so CommandHelp can put the settings and identity options under
    // their own headings.
    for (const OptionRule* rule : OptionsOf(command)) lines.push_back({OptionLabel(*rule), rule->help, rule->section});
    return CommandHelp(command, lines);
}

bool ShortMatches(const OptionRule& rule, char16_t letter) {
    // '#' stands for every digit from 1 to 9; '0' is not among them, which is why '-10' is
    // refused.
    if (rule.shortName == '#') return letter >= u'1' && letter <= u'9';
    // A shortName of 0 (long-only) never matches, not even a NUL unit.
    return rule.shortName && letter == static_cast<char16_t>(rule.shortName);
}

// The name among `names` a few letters from `given` (the first of the
// nearest), as " (did you mean '--directory'?)"; "" when none is near.
std::string DidYouMean(const std::string& given, const std::vector<std::string>& names, const std::string& prefix) {
    // Two letters swapped are two edits: words of four letters or more may have that many.
    uint32_t limit = given.size() < 4 ? 1 : static_cast<uint32_t>(std::max<size_t>(2, std::min<size_t>(given.size() / 3, 3)));
    // Worked limits: 'dir' (3 letters) allows 1 edit; 'directry' (8) allows max(2, min(8/3, 3)) =
    // 2; 'preserve-perms' (14) allows 3.
    std::string best;
    for (const std::string& name : names) {
        uint32_t distance = EditDistance(given, name, limit);
        if (distance <= limit) {
            best = name;
            // The limit shrinks to each accepted distance, so a later name replaces the best only
            // when it is at least as near; an exact match ends the search.
            limit = distance;
            if (distance == 0) break;
        }
    }
    // The prefix is '--' for options and empty for commands, giving " (did you mean
    // '--directory'?)" or " (did you mean 'extract'?)".
    return best.empty() ? "" : " (did you mean '" + prefix + best + "'?)";
}

// The problem on one line, where to read more on the next, as GNU tools do.
int ReportUsage(const std::string& command, const std::string& problem) {
    // The problem passes through Printable because it can quote the user's own argument as typed.
    std::fprintf(stderr, "kivosfx: %s\n", Printable(problem).c_str());
    // An empty command, used when none was recognised, points at the overview page instead.
    std::string help = command.empty() ? "kivosfx --help" : "kivosfx " + command + " --help";
    std::fprintf(stderr, "Try '%s' for more information.\n", help.c_str());
    return kExitUsage;
}

// GNU-style: options anywhere, "--opt value" and "--opt=value", clusters
// of short options ("-vk", "-j4", "-CDIR"), "--" before arguments that
// start with '-'.
bool Parse(const std::vector<std::u16string>& args, size_t first, const std::vector<const OptionRule*>& rules,
           std::vector<Given>& given, std::vector<std::u16string>& positional, std::string& problem) {
    // Once '--' is seen, every later argument is positional, even '-x' or '--help'.
    bool optionsEnded = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        // A lone '-' is shorter than two units, so it is positional, like any word that does not
        // start with '-'.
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
            // Takes the name before any '=': both '--jobs=4' and '--jobs' give 'jobs'.
            std::string name = ToUtf8(arg.substr(2, equals == std::u16string::npos ? std::u16string::npos : equals - 2));
            const OptionRule* rule = nullptr;
            for (const OptionRule* s : rules) {
                // In the table no command has two rows with the same long name, so at most one row
                // matches here.
                if (s->longName && name == s->longName) rule = s;
            }
            std::string spelled = "--" + name;
            if (!rule) {
                std::vector<std::string> names;
                for (const OptionRule* s : rules) {
                    if (s->longName) names.push_back(s->longName);
                }
                // The suggestion is drawn only from this command's long names.
                problem = "unknown option '" + spelled + "'" + DidYouMean(name, names, "--");
                return false;
            }
            Given g{rule, spelled, u""};
            if (rule->value) {
                if (equals != std::u16string::npos) {
                    // '--title=' gives an empty value; the only error is a missing '=' value with
                    // no next argument.
                    g.value = arg.substr(equals + 1);
                } else if (i + 1 < args.size()) {
                    // The next argument is taken whole even when it starts with '-', so '--output
                    // -' names standard output.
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
        // Short options: each unit after '-' is one option, until one that takes a value swallows
        // the rest.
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
            // The digit itself is the value, and since the '#' rows take no value the cluster goes
            // on: '-9v' is effort 9, then -v.
            if (rule->shortName == '#') g.value = std::u16string(1, letter);
            if (rule->value) {
                // '-j4' takes '4' and '-CDIR' takes 'DIR' from the same argument; '-j' alone takes
                // the next argument.
                if (k + 1 < arg.size()) {
                    g.value = arg.substr(k + 1);
                } else if (i + 1 < args.size()) {
                    g.value = args[++i];
                } else {
                    problem = "option '" + spelled + "' needs a value";
                    return false;
                }
                given.push_back(g);
                // The rest of the argument was the value, so no more letters are read from it.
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
    // Exact, case-sensitive match; '4' or 'Yes' falls through to false, and value stays as it was.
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
    // At most two digits before stoi, so it cannot overflow; '0', '00' and '65' then fail the
    // range test, while '100' and '064' fail here.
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
    // '-LH5-' first loses its dashes and is then lowered to 'lh5'.
    if (name.size() == 5 && name[0] == '-' && name[4] == '-') name = name.substr(1, 3);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Anything but three letters now fails, e.g. 'lh', or '-lh5', which is four characters and
    // kept whole.
    if (name.size() != 3) return false;
    // The table is looked up by the five-character id '-lh5-', the form kept in create.method.
    std::string id = "-" + name + "-";
    const Method* row = FindMethod(reinterpret_cast<const uint8_t*>(id.data()));
    // An unknown id and a known method that cannot encode are refused the same way.
    if (!row || !EncodesFiles(*row)) return false;
    method = id;
    return true;
}

int PrintHelp(const std::string& page) {
    std::fputs(page.c_str(), stdout);
    // Output that cannot be flushed shows in the exit status, not in a message.
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

int RunCommand(const std::string& command, const std::vector<std::u16string>& args) {
    std::vector<const OptionRule*> rules = OptionsOf(command);
    // --help wins over everything else on the line, as with GNU programs.
    for (size_t i = 1; i < args.size() && args[i] != u"--"; ++i) {
        if (args[i] == u"--help" || args[i] == u"-h") return PrintHelp(CommandPage(command));
    }
    std::vector<Given> given;
    std::vector<std::u16string> positional;
    std::string problem;
    // Stops at the first problem; no option has been applied yet, so nothing was changed.
    if (!Parse(args, 1, rules, given, positional, problem)) return ReportUsage(command, problem);

    Choices choices;
    // Defaults come first, so a -j applied below overwrites them; without -j, create also gets the
    // default.
    choices.read.threads = DefaultDecodeThreads();
    choices.create.threads = DefaultDecodeThreads();
    // Applied in command-line order, so a repeated -o or --title keeps its last value, while
    // --exclude and -T add up.
    for (const Given& g : given) {
        std::string wrong = g.rule->apply(choices, g);
        if (!wrong.empty()) return ReportUsage(command, wrong);
    }
    // The lists come in before the checks on PATH..., which they add to.
    for (const std::u16string& list : choices.excludeFrom) {
        std::string problem;
        // A list file that cannot be read is no usage error: its message goes out through the
        // terminal and the run fails.
        if (!ReadListFile(list, choices.nulSeparated, choices.createExtras.excludes, problem)) {
            Terminal().Message(problem);
            return kExitFailed;
        }
    }
    for (const std::u16string& list : choices.filesFrom) {
        std::string problem;
        // Paths from -T lists come after those on the command line, in list order.
        if (!ReadListFile(list, choices.nulSeparated, positional, problem)) {
            Terminal().Message(problem);
            return kExitFailed;
        }
    }
    ReadOptions& read = choices.read;
    BuildOptions& settings = choices.settings;
    BuildInput& build = choices.build;
    const CreateOptions& create = choices.create;
    const std::u16string& output = choices.output;
    const std::vector<std::string>& fileOnly = choices.fileOnly;
    const std::vector<std::string>& settingsGiven = choices.settingsGiven;

    // list and test share the shape ARCHIVE [PATTERN...]; only list receives --json.
    if (command == "list" || command == "test") {
        if (positional.empty()) return ReportUsage(command, command + " needs an ARCHIVE");
        std::vector<std::u16string> patterns(positional.begin() + 1, positional.end());
        // The interrupt handler goes in only after every usage check, just before the command
        // runs.
        InstallInterruptHandler();
        return command == "list" ? ListCommand(positional[0], patterns, read, choices.json)
                                 : TestCommand(positional[0], patterns, read);
    }
    if (command == "extract") {
        if (positional.empty()) return ReportUsage(command, "extract needs an ARCHIVE");
        // The first positional is the archive; the rest become extract's patterns.
        choices.extract.patterns.assign(positional.begin() + 1, positional.end());
        InstallInterruptHandler();
        return ExtractCommand(positional[0], choices.extract, read);
    }
    if (command == "cat") {
        if (positional.empty()) return ReportUsage(command, "cat needs an ARCHIVE and at least one PATH");
        // Kept apart from the check above so the message says exactly what is missing.
        if (positional.size() < 2) return ReportUsage(command, "cat needs at least one PATH after the ARCHIVE");
        InstallInterruptHandler();
        return CatCommand(positional[0], std::vector<std::u16string>(positional.begin() + 1, positional.end()), read);
    }
    if (command == "create") {
        if (output.empty()) return ReportUsage(command, "create needs -o OUT");
        if (positional.empty()) return ReportUsage(command, "create needs at least one PATH to put in");
        // '-' is refused only when standard output is a terminal; piped or redirected, the archive
        // goes there.
        if (output == u"-" && StandardOutputIsTerminal()) {
            return ReportUsage(command, "refusing to write an archive to a terminal: redirect standard output, or "
                                        "name a file with -o");
        }
        // These paths include those read from -T lists above.
        choices.create.paths = positional;
        InstallInterruptHandler();
        return CreateCommand(output, create, choices.createExtras);
    }
    // build
    if (output.empty()) return ReportUsage(command, "build needs -o OUT");
    // Mixing the two is refused, naming the first positional, which may have come from a -T list.
    if (!build.archive.empty() && !positional.empty()) {
        return ReportUsage(command, "build takes --archive or PATH..., not both (unexpected argument '" +
                                        ToUtf8(positional[0]) + "')");
    }
    // One source is required; a -T list that turns out empty, with no other paths, also fails
    // here.
    if (build.archive.empty() && positional.empty()) {
        return ReportUsage(command, "build needs --archive FILE.lzh or the PATHs to put in");
    }
    // fileOnly holds the options that only shape an archive built from PATH..., such as -C, -m, -1
    // .. -9, --owner, --exclude and -v.
    if (!build.archive.empty() && !fileOnly.empty()) {
        return ReportUsage(command, "option '" + fileOnly[0] + "' applies to PATH..., not to --archive");
    }
    // The first recorded settings option is named in the error.
    if (!settings.settings && !settingsGiven.empty()) {
        return ReportUsage(command, "option '" + settingsGiven[0] + "' cannot be combined with --no-settings");
    }
    // A shortcut wanted with nothing to point at would be a link named
    // ".lnk" to the folder itself.
    if (settings.target.empty()) {
        const struct {
            const char* option;
            uint8_t value;
        } kShortcuts[] = {{"--start-menu", settings.startMenu}, {"--desktop", settings.desktop},
                          {"--send-to", settings.sendTo}};
        for (const auto& shortcut : kShortcuts) {
            // yes and fixed-yes carry OPTION_WANTED, while no and fixed-no do not, so those two
            // are accepted without --target.
            if (shortcut.value & OPTION_WANTED) {
                return ReportUsage(command, "option '" + std::string(shortcut.option) +
                                                "' wants a shortcut: it needs --target, the file it opens");
            }
        }
    }
    // Texts too long for the settings block are option values like any
    // other: a usage error, said before anything is read or written.
    if (settings.settings) {
        SettingsBlockError blockError;
        // Encoded here just for the check: an empty result means it failed, and blockError says
        // which text was at fault.
        if (EncodeSettingsBlock(settings, blockError).empty()) {
            return ReportUsage(command, SettingsBlockErrorText(blockError, settings));
        }
    }
    // Everything build needs is gathered into one BuildInput: the create options with the
    // positional paths, the extras and the threads.
    build.output = output;
    build.create = create;
    build.create.paths = positional;
    build.extras = choices.createExtras;
    // build takes its thread count from the read options, which both the default and -j set.
    build.threads = read.threads;
    InstallInterruptHandler();
    return BuildCommand(build, settings);
}

}  // namespace

// args[0] is the command word, so the program's own name is not among args.
int RunKivosfx(const std::vector<std::u16string>& args) {
    if (args.empty()) return ReportUsage("", "no command given");
    std::string first = ToUtf8(args[0]);
    // Top-level -h and -V are checked only in first place; after a command, they belong to that
    // command's options.
    if (first == "-h" || first == "--help") return PrintHelp(OverviewHelp());
    if (first == "-V" || first == "--version") {
        std::fputs(VersionText().c_str(), stdout);
        return kExitOk;
    }
    // 'help' takes at most one command name; '--' is dropped, and any -h or --help shows the help
    // command's own page.
    if (first == "help") {
        std::vector<std::u16string> rest;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == u"-h" || args[i] == u"--help") return PrintHelp(CommandPage("help"));
            if (args[i] != u"--") rest.push_back(args[i]);
        }
        if (rest.empty()) return PrintHelp(OverviewHelp());
        if (rest.size() > 1) return ReportUsage("help", "unexpected argument '" + ToUtf8(rest[1]) + "'");
        std::string name = ToUtf8(rest[0]);
        if (!IsCommand(name)) {
            // An unknown name gets a suggestion from the command names, with no prefix.
            return ReportUsage("", "unknown command '" + Printable(name) + "'" + DidYouMean(name, CommandNames(), ""));
        }
        return PrintHelp(CommandPage(name));
    }
    if (!first.empty() && first[0] == '-') {
        // Only long spellings get a suggestion, drawn from help and version: '--verison' is two
        // edits from 'version' and within the limit of 2.
        std::string suggestion = first.size() > 2 && first[1] == '-' ? DidYouMean(first.substr(2), {"help", "version"}, "--") : "";
        return ReportUsage("", "unknown option '" + Printable(first) + "'" + suggestion);
    }
    if (!IsCommand(first)) {
        return ReportUsage("", "unknown command '" + Printable(first) + "'" + DidYouMean(first, CommandNames(), ""));
    }
    // Every command's exit status goes through InterruptedExitStatus before it is returned.
    return InterruptedExitStatus(RunCommand(first, args));
}
