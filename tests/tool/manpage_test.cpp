// docs/kivosfx.1, the bash completion and the help pages say the same:
// every option a command's --help lists (the pages are made from the
// option table) is described under that command in the manual page and
// offered by the completion, and neither lists an option the program does
// not take.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tool_fixture.h"

using tool_test::Contains;

namespace {

using Options = std::set<std::string>;

// Collects every word that starts with one or two hyphens and then a letter or digit, where that
// word begins the text or follows whitespace, a comma, '[' or '('. Group 2 is the option itself,
// so "-o, --output FILE" gives {"-o", "--output"}, "--start-menu=yes" gives "--start-menu", and
// "a-b" or a bare "--" give nothing.
std::set<std::string> OptionTokens(const std::string& text) {
    std::set<std::string> tokens;
    std::regex option("(^|[\\s,\\[(])(--?[A-Za-z0-9][A-Za-z0-9-]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        tokens.insert((*it)[2]);
    }
    return tokens;
}

// The options a help page lists: the lines that start with an option, up
// to the gap before their description.
Options HelpOptions(const std::string& page) {
    Options options;
    std::istringstream lines(page);
    std::string line;
    // An item line is indented 2 to 6 spaces and starts with '-' and a non-space; group 1 runs
    // lazily up to the first double space or the line's end. "  -o, --output FILE  Write to FILE"
    // gives "-o, --output FILE", while deeper-indented description lines never match.
    std::regex item("^ {2,6}(-[^ ].*?)(  |$)");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, item)) continue;
        for (const std::string& token : OptionTokens(match[1])) options.insert(token);
    }
    return options;
}

// Roff source as plain text: font changes, escapes and quotes removed.
std::string Plain(std::string line) {
    // The order of these steps matters: font escapes such as \fB go first, "\-" becomes a plain
    // hyphen, "\&" and "\|" are dropped, then a leading one- or two-letter macro. So `.BR \-o
    // "\fIfile\fR"` comes out as "-o file".
    line = std::regex_replace(line, std::regex("\\\\f[BIRP]"), "");
    line = std::regex_replace(line, std::regex("\\\\-"), "-");
    line = std::regex_replace(line, std::regex("\\\\[&|]"), "");
    line = std::regex_replace(line, std::regex("^\\.[A-Z]{1,2} "), "");
    line = std::regex_replace(line, std::regex("\""), "");
    return line;
}

// The options each subsection (.SS, and .SH OPTIONS as "") of the manual
// describes in its .TP items.
std::map<std::string, Options> ManualOptions(const std::string& source) {
    std::map<std::string, Options> sections;
    std::istringstream lines(source);
    // Items that come before any heading, or under an .SH other than OPTIONS, are gathered under
    // "(none)", which is erased at the end.
    std::string line, section = "(none)";
    bool itemNext = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SS ", 0) == 0) {
            section = line.substr(4);
            // This creates the entry even when the subsection has no items, so an empty subsection
            // still shows up among the described names.
            sections[section];
            continue;
        }
        if (line.rfind(".SH ", 0) == 0) {
            section = line == ".SH OPTIONS" ? "" : "(none)";
            continue;
        }
        // Only the line right after .TP is the item's tag; itemNext is cleared once it is read, so
        // description lines are never scanned for options.
        if (line.rfind(".TP", 0) == 0) {
            itemNext = true;
            continue;
        }
        if (itemNext) {
            itemNext = false;
            for (const std::string& token : OptionTokens(Plain(line))) sections[section].insert(token);
        }
    }
    sections.erase("(none)");
    return sections;
}

// A file that cannot be opened yields an empty string, which the test rejects before parsing it.
std::string ReadSource(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(ManualPage, DescribesEveryOptionOfEveryCommandAndNoOther) {
    std::string source = ReadSource(KIVO_MANUAL_PAGE);
    ASSERT_FALSE(source.empty()) << KIVO_MANUAL_PAGE;
    std::map<std::string, Options> manual = ManualOptions(source);

    std::string overview;
    ASSERT_EQ(tool_test::Kivosfx({"--help"}, &overview), 0);
    // The commands are the overview's "  name  text" lines under "Commands:".
    std::vector<std::string> commands;
    std::smatch match;
    // Without a "Commands:" heading, find returns npos and substr throws std::out_of_range, which
    // fails the test. The text is then cut at the first blank line, so later sections are not read
    // as commands.
    std::string rest = overview.substr(overview.find("Commands:"));
    rest = rest.substr(0, rest.find("\n\n"));
    // This needs a newline, two spaces, a lowercase name and a space. Option lines start with '-',
    // so they are never taken for commands.
    std::regex command("\n  ([a-z]+) ");
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), command); it != std::sregex_iterator(); ++it) {
        commands.push_back((*it)[1]);
    }
    // Requiring at least seven names catches a parse that finds too few commands.
    ASSERT_GE(commands.size(), 7u) << overview;

    std::set<std::string> described;
    for (const auto& section : manual) described.insert(section.first);
    std::set<std::string> expected(commands.begin(), commands.end());
    // The "" entry comes from ManualOptions, which maps .SH OPTIONS to "".
    expected.insert("");  // the options before a command
    EXPECT_EQ(described, expected);

    EXPECT_EQ(manual[""], HelpOptions(overview));
    for (const std::string& name : commands) {
        SCOPED_TRACE(name);
        std::string page;
        ASSERT_EQ(tool_test::Kivosfx({name, "--help"}, &page), 0);
        Options help = HelpOptions(page);
        EXPECT_TRUE(help.count("--help")) << page;
        EXPECT_EQ(manual[name], help) << "the manual's options of " << name << " differ from its --help";
    }
}

TEST(ManualPage, CarriesTheProgramsVersion) {
    std::string source = ReadSource(KIVO_MANUAL_PAGE);
    std::smatch match;
    // The version is taken from the quoted footer of the .TH line and must be digits and dots
    // only. It is compared with the first line of --version.
    ASSERT_TRUE(std::regex_search(source, match, std::regex("\n\\.TH KIVOSFX 1 [^ ]+ \"Kivo SFX ([0-9.]+)\"")));
    std::string version;
    ASSERT_EQ(tool_test::Kivosfx({"--version"}, &version), 0);
    EXPECT_EQ(version.substr(0, version.find('\n')), "kivosfx " + match[1].str());
}

// ---------------------------------------------------------------- bash completion

namespace {

// What the completion offers for the words so far (the last one being
// completed), one reply a line.
std::vector<std::string> Complete(const std::vector<std::string>& words) {
    // Inside bash -c, $0 is "bash" and $1 is the completion file. After the shift, "$@" holds the
    // words, and COMP_CWORD points at the last one, which is the word being completed.
    std::string script = "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _kivosfx; "
                         "printf '%s\\n' \"${COMPREPLY[@]}\"";
    // The directory of the tool under test comes first in PATH, so any kivosfx the completion
    // script runs by name resolves to that tool.
    std::vector<std::string> argv = {"env", "PATH=" + std::filesystem::path(tool_test::Tool()).parent_path().string() +
                                                ":/usr/bin:/bin",
                                     "bash", "-c", script, "bash", KIVO_COMPLETION};
    argv.insert(argv.end(), words.begin(), words.end());
    std::string output;
    kivo_test::RunCommand(argv, &output);
    std::vector<std::string> replies;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // printf prints one empty line when COMPREPLY is empty; dropping empty lines turns that
        // into no replies.
        if (!line.empty()) replies.push_back(line);
    }
    return replies;
}

}  // namespace

TEST(Completion, OffersEachCommandsOptionsAsItsHelpListsThem) {
    if (!kivo_test::ToolAvailable("bash")) KIVO_SKIP_MISSING("no bash");
    std::string overview;
    ASSERT_EQ(tool_test::Kivosfx({"--help"}, &overview), 0);
    std::vector<std::string> commands = Complete({"kivosfx", ""});
    // The vector comparison also checks the order in which commands are offered.
    EXPECT_EQ(commands, (std::vector<std::string>{"list", "test", "extract", "cat", "build", "create", "help"}));
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(Contains(overview, "  " + command + " ")) << "not in the overview";
        std::string page;
        ASSERT_EQ(tool_test::Kivosfx({command, "--help"}, &page), 0);
        Options help = HelpOptions(page);
        // OptionTokens cannot yield a bare "--", so it is added here to match the completion,
        // which offers it.
        help.insert("--");
        std::vector<std::string> offered = Complete({"kivosfx", command, "-"});
        Options offeredSet(offered.begin(), offered.end());
        // The help page says "-1 ... -9" for the nine efforts.
        for (const char* effort : {"-2", "-3", "-4", "-5", "-6", "-7", "-8"}) {
            if (offeredSet.erase(effort)) {
                EXPECT_TRUE(help.count("-1")) << effort;
            }
        }
        EXPECT_EQ(offeredSet, help);
    }
    EXPECT_EQ(Complete({"kivosfx", "-"}), (std::vector<std::string>{"--help", "-h", "--version", "-V"}));
}

TEST(Completion, OffersValuesAndTheArchivesEntries) {
    if (!kivo_test::ToolAvailable("bash")) KIVO_SKIP_MISSING("no bash");
    kivo_test::TempDir dir;
    std::string archive = (dir / "a.lzh").string();
    kivo_test::WriteFileBytes(archive, kivo_test::LhaArchive({kivo_test::Folder("docs/"),
                                                              kivo_test::Stored("docs/one.txt", "1"),
                                                              kivo_test::Stored("docs/sub/deep.txt", "d"),
                                                              kivo_test::Stored("docs/sub/more.txt", "m"),
                                                              kivo_test::Stored("readme.txt", "r")}));
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> replies;
    } cases[] = {
        {{"kivosfx", "ex"}, {"extract"}},
        {{"kivosfx", "build", "--desktop", ""}, {"no", "yes", "fixed-no", "fixed-yes", "0", "1", "2", "3"}},
        {{"kivosfx", "build", "--send-to", "=", "fixed"}, {"fixed-no", "fixed-yes"}},
        {{"kivosfx", "build", "--start-menu=y"}, {"--start-menu=yes"}},
        {{"kivosfx", "build", "--language", ""}, {"auto", "ja", "en"}},
        {{"kivosfx", "create", "-m", ""}, {"lh7", "lh6", "lh5", "lh0"}},
        // Entries one level at a time, as file names complete.
        {{"kivosfx", "extract", archive, ""}, {"docs/", "readme.txt"}},
        {{"kivosfx", "extract", archive, "d"}, {"docs/"}},
        {{"kivosfx", "extract", archive, "docs/"}, {"docs/one.txt", "docs/sub/"}},
        {{"kivosfx", "extract", archive, "docs/sub/"}, {"docs/sub/deep.txt", "docs/sub/more.txt"}},
        {{"kivosfx", "cat", "--codepage", "932", archive, "docs/o"}, {"docs/one.txt"}},
        {{"kivosfx", "extract", "-C", "/tmp", archive, "-k", "r"}, {"readme.txt"}},
        {{"kivosfx", "list", "--json", archive, "docs/o"}, {"docs/one.txt"}},
        {{"kivosfx", "test", archive, "r"}, {"readme.txt"}},
        {{"kivosfx", "help", "b"}, {"build"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(Complete(c.words), c.replies);
    }
    // Every shortcut and language value offered is one build takes.
    for (const char* option : {"--desktop", "--language"}) {
        for (const std::string& value : Complete({"kivosfx", "build", option, ""})) {
            std::string output;
            // The stub does not exist, so build fails after reading its options. Status 1 with no
            // "needs" in the output shows the value was accepted.
            int status = tool_test::Kivosfx({"build", "-o", (dir / "x.exe").string(), "--archive", archive, option,
                                             value, "--target", "readme.txt", "--stub",
                                             (dir / "missing-stub.exe").string()},
                                            &output);
            EXPECT_FALSE(Contains(output, "needs")) << option << " " << value << ": " << output;
            EXPECT_EQ(status, 1);  // for the missing stub
        }
    }
}
