// docs/kivosfx.1 and the help pages say the same: every option a command's
// --help lists is described under that command in the manual page, and
// the manual lists no option the program does not take.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tool_fixture.h"

namespace {

using Options = std::set<std::string>;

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
    std::string line, section = "(none)";
    bool itemNext = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SS ", 0) == 0) {
            section = line.substr(4);
            sections[section];
            continue;
        }
        if (line.rfind(".SH ", 0) == 0) {
            section = line == ".SH OPTIONS" ? "" : "(none)";
            continue;
        }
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
    std::string rest = overview.substr(overview.find("Commands:"));
    rest = rest.substr(0, rest.find("\n\n"));
    std::regex command("\n  ([a-z]+) ");
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), command); it != std::sregex_iterator(); ++it) {
        commands.push_back((*it)[1]);
    }
    ASSERT_GE(commands.size(), 7u) << overview;

    std::set<std::string> described;
    for (const auto& section : manual) described.insert(section.first);
    std::set<std::string> expected(commands.begin(), commands.end());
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
    ASSERT_TRUE(std::regex_search(source, match, std::regex("\n\\.TH KIVOSFX 1 [^ ]+ \"Kivo SFX ([0-9.]+)\"")));
    std::string version;
    ASSERT_EQ(tool_test::Kivosfx({"--version"}, &version), 0);
    EXPECT_EQ(version.substr(0, version.find('\n')), "kivosfx " + match[1].str());
}
