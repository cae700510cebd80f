/*
 * Builds the help and version text: a fixed overview, and for each command a page assembled from
 * its own intro, the options the caller passes in, and its outro. kPages is both the command list
 * and the page store, so FindPage, IsCommand and CommandNames all walk the same table in its
 * order. Adding a command means adding a Page here. CommandHelp lays out each option through
 * OptionLines, which wraps its text to a 79-column page with the text in column 21. It inserts one
 * of the page's headings whenever an option's section changes.
 */
#include "help_text.h"

#include <algorithm>
#include <cstring>

#include "version.h"

namespace {

// Returned as it is by OverviewHelp. Unlike the command pages, it is not assembled from the option
// table, so its command and option lines are fixed text and are never wrapped by OptionLines.
const char kOverview[] =
    "Usage: kivosfx COMMAND [OPTION...] [ARGUMENT...]\n"
    "       kivosfx help COMMAND\n"
    "Make, list, test and extract self-extracting LHA programs for Windows and\n"
    "plain LHA archives.\n"
    "\n"
    "Commands:\n"
    "  list     show an archive's settings and entries\n"
    "  test     decode every entry and check its CRC-16; write nothing\n"
    "  extract  extract entries into a folder\n"
    "  cat      write entries to standard output\n"
    "  build    make a self-extracting program (setup.exe)\n"
    "  create   make an LHA archive from files and folders\n"
    "  help     show the page of a command\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this overview and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "'kivosfx COMMAND --help' or 'kivosfx help COMMAND' explains a command and\n"
    "every option it takes. ARCHIVE is a plain LHA archive or a self-extracting\n"
    "program. Options may come before or after the other arguments; a value\n"
    "may follow its option as the next argument or after '=' (--opt=value);\n"
    "'--' ends the options.\n"
    "\n"
    "Exit status: 0 on success, 1 when something failed (each failure is named\n"
    "on standard error), 2 for a usage error, 130 after Ctrl-C.\n";

// A macro rather than a char array because it is joined to the adjacent literals of the list
// page's outro by string-literal concatenation, which only works on literals.
#define NAME_DECODING                                                            \
    "Names: without --codepage, a narrow name is read in the code page the\n"     \
    "archive names for itself (its header extension 0x46) when it names one;\n"   \
    "otherwise a name that is valid UTF-8 stays UTF-8; otherwise names from\n"    \
    "MS-DOS, Windows, Human68k and archives that name no system are Shift_JIS\n"  \
    "(932); otherwise the locale's character set. Bytes that do not convert\n"    \
    "are kept as they are in file names and shown as \\xNN in messages.\n"

// A page: the words before its options, a heading for each list of
// options (the first is "Options:"), and the words after them.
struct Page {
    // Compared exactly, case included, by FindPage against the word the user typed.
    const char* command;
    // Printed first and unchanged. Each intro ends with a newline, so the "\n" that CommandHelp
    // puts before the first heading leaves one blank line.
    const char* intro;
    // Indexed by OptionHelp::section. Entries the initializer leaves out are null, and an option
    // whose section has a null heading (or is 3 or more) joins the previous section in
    // CommandHelp.
    const char* headings[3];
    // Appended right after the last option line. Each non-empty outro starts with "\n", so a blank
    // line separates it from the options; the help page's outro is empty.
    const char* outro;
};

// The order here is the order CommandNames returns and FindPage searches. A name missing from this
// table is no command to IsCommand and gets "" from CommandHelp.
const Page kPages[] = {
    {"list",
     "Usage: kivosfx list [OPTION...] ARCHIVE [PATTERN...]\n"
     "Show the settings block of a self-extracting program (when it has one) in\n"
     "the words 'build' takes, and one line per entry: its mode as 'ls -l' shows\n"
     "it ([none] when none is stored), method, header level, original and packed\n"
     "size, ratio, CRC-16, time (local) and the path as stored. Nothing is\n"
     "decoded. With PATTERNs, only the entries that match one of them (see\n"
     "'kivosfx help extract'); a pattern that matches none is an error.\n",
     {"Options:"},
     "\n" NAME_DECODING
     "\n"
     "Exit status: 0 when every header was read, 1 when the file cannot be\n"
     "read, is not an LHA archive or has a damaged header (the entries before it\n"
     "are still listed) or a PATTERN matched nothing, 2 for a usage error.\n"},
    {"test",
     "Usage: kivosfx test [OPTION...] ARCHIVE [PATTERN...]\n"
     "Decode every entry (with PATTERNs, those that match one of them, see\n"
     "'kivosfx help extract') and compare its CRC-16 with the header's, writing\n"
     "nothing. Each entry that fails is named with the reason (damaged, an\n"
     "unknown method, a name that cannot be made safe) and the test goes on; one\n"
     "line at the end says how many entries were tested and how many failed.\n",
     {"Options:"},
     "\n"
     "Exit status: 0 when every entry is whole, 1 when one is damaged, uses a\n"
     "method nothing here decodes, the archive cannot be read or a PATTERN\n"
     "matched nothing, 2 for a usage error, 130 after Ctrl-C.\n"},
    {"extract",
     "Usage: kivosfx extract [OPTION...] ARCHIVE [PATTERN...]\n"
     "Extract the entries of ARCHIVE into a folder, checking each file's CRC-16\n"
     "and restoring its time and permission bits (less the umask); folders get\n"
     "theirs once they are filled. With PATTERNs, only the entries whose path\n"
     "(as it is written, see 'list --json') matches one of them. Names are\n"
     "cleaned first: nothing is ever written outside the folder. An entry that\n"
     "fails (damaged, an unknown method, a name that cannot be made safe, a\n"
     "folder in the way) is named with the reason and the next one is\n"
     "extracted; only a header that cannot be read ends the run. A file whose\n"
     "CRC-16 does not match is removed (and said to be). A file that is already\n"
     "there is replaced. Before anything is written, the size the chosen\n"
     "entries declare is compared with the free space where DIR is: when it\n"
     "cannot fit, nothing is made and the status is 1.\n",
     {"Options:"},
     "\n"
     "Patterns are shell-style, as in tar; '/' separates their levels. '*'\n"
     "stands for any characters, '/' included, '?' for any one character,\n"
     "[abc], [a-z] and [!abc] for one of (or none of) a set, a level '**' for\n"
     "any number of levels (none included), and '\\' takes the next character\n"
     "literally (on Windows '\\' separates levels like '/'). Case matters. A\n"
     "pattern that matches a folder takes everything in it: 'docs' extracts\n"
     "docs/ whole, '*.txt' the .txt files at any depth, 'docs/**/*.txt' those\n"
     "below docs. Quote patterns so that the shell leaves them alone. A pattern\n"
     "that matches no entry is an error ('not found in archive', with the\n"
     "closest name when one is near) once the rest is extracted.\n"
     "\n"
     "Exit status: 0 when every chosen entry was extracted (or kept with -k),\n"
     "1 when one failed, the archive is damaged, a pattern matched nothing or\n"
     "the entries would not fit, 2 for a usage error, 130 after Ctrl-C (the\n"
     "file being written is removed).\n"},
    {"cat",
     "Usage: kivosfx cat [OPTION...] ARCHIVE PATH...\n"
     "Write the contents of the entries that match PATH to standard output, in\n"
     "archive order, checking each one's CRC-16. PATH is a pattern as for\n"
     "'extract' (see 'kivosfx help extract'): a folder writes every file in it,\n"
     "one after the other; folder entries themselves write nothing. Damaged\n"
     "bytes are out before their CRC-16 can be known: unlike extract, cat stops\n"
     "at a damaged entry.\n",
     {"Options:"},
     "\n"
     "Exit status: 0 when every matching entry was written whole, 1 when one is\n"
     "damaged (its bytes may already be out), uses an unknown method, a PATH\n"
     "matches nothing, or the archive cannot be read, 2 for a usage error, 130\n"
     "after Ctrl-C.\n"},
    {"build",
     "Usage: kivosfx build -o OUT [OPTION...] --archive FILE.lzh\n"
     "       kivosfx build -o OUT [OPTION...] [-C DIR] [-m METHOD] [-1..-9] PATH...\n"
     "Make a self-extracting program for Windows: the stub, the settings block\n"
     "right behind it, and an LHA archive, either FILE.lzh as it is or\n"
     "one made from the files and folders PATH... (as 'kivosfx create' makes it).\n"
     "Nothing is written unless the result would work: the stub must be a\n"
     "Windows program (one without a setup record at most 38400 bytes, its\n"
     "block then at byte 38400), and every entry of the archive must decode\n"
     "with its CRC-16 intact and a method the stub knows. On success one line\n"
     "tells the output, its size and its entry count.\n",
     {"Options:", "What the program shows and does (its settings block):",
      "Who made it (a version resource and an icon written into the stub, for\n"
      "Explorer's Properties > Details and the elevation prompt):"},
     "\n"
     "With any of the first five, OriginalFilename is OUT's file name. The\n"
     "stub's resource section is rewritten with them, and the resources must\n"
     "still fit the stub's room for them: when they would not, nothing is\n"
     "written and the message says by how many bytes and which options to\n"
     "leave out. Without them the stub is copied as it is. Either way the\n"
     "header's checksum is set for the whole program; sign it afterwards\n"
     "(osslsigncode) if you wish.\n"
     "\n"
     "WHEN is what the dialog's check box for that shortcut does:\n"
     "  no          unchecked, the user may check it      (the byte 1)\n"
     "  yes         checked, the user may uncheck it      (3)\n"
     "  fixed-no    unchecked and greyed out: never made  (0, the default)\n"
     "  fixed-yes   checked and greyed out: always made   (2)\n"
     "or the byte itself, 0 to 3: bit 0 lets the user change the box, bit 1\n"
     "wants the shortcut. Other values are usage errors, as are texts longer\n"
     "than 255 UTF-16 units.\n"
     "\n"
     "Warnings (the program is still made): --target or --run naming no entry\n"
     "of the archive.\n"
     "\n"
     "Exit status: 0 when the program was written, 1 when it was refused (the\n"
     "reason is named) or writing failed, 2 for a usage error, 130 after Ctrl-C.\n"
     "Nothing is left at OUT unless the whole program was written.\n"},
    {"create",
     "Usage: kivosfx create -o OUT.lzh [OPTION...] PATH...\n"
     "Make an LHA archive of the files and folders PATH... (folders with\n"
     "everything in them), in a stable order, with their times and Unix\n"
     "permission bits (extension 0x50, as LHa for UNIX writes it). The same input\n"
     "gives the same archive on every run; SOURCE_DATE_EPOCH, when set, caps the\n"
     "times stored. Links and special files are left out with a warning, and so\n"
     "is the archive itself when a PATH holds it.\n",
     {"Options:"},
     "\n"
     "Exit status: 0 when every file went in (links and special files left out\n"
     "with a warning do not count), 1 when one could not be read or the archive\n"
     "could not be written, 2 for a usage error, 130 after Ctrl-C. OUT is\n"
     "written only when everything went in: otherwise what was there stays.\n"},
    {"help",
     "Usage: kivosfx help [COMMAND]\n"
     "Show the page of COMMAND (the same as 'kivosfx COMMAND --help'), or the\n"
     "overview of every command.\n",
     {"Options:"}, ""},
};

// The longest line wrapped option text may reach, one short of 80, so a line never fills an
// 80-column terminal.
const size_t kPageWidth = 79;
// Zero-based column where option text starts, and the indent of every continuation line.
const size_t kTextColumn = 21;

// "  LABEL" and the text beside it from column 21 (or two spaces after a
// longer label), wrapped at word boundaries to fit an 80-column terminal.
std::string OptionLines(const OptionHelp& option) {
    std::string out = "  " + option.label;
    // A label short enough to leave at least two spaces is padded out to column 21: "  -j,
    // --jobs=N" is 14 characters, so 7 spaces follow it. A longer one, such as a 19-character "  "
    // plus label, gets exactly two spaces, and its first text line starts further right.
    out += std::string(out.size() + 2 <= kTextColumn ? kTextColumn - out.size() : 2, ' ');
    // Counts the characters on the current output line, starting after the padded label; the width
    // test compares against it.
    size_t column = out.size();
    // True until a word lands on the current line. The first word of every line is therefore
    // placed without a break or a leading space, so a word wider than the page is never split; it
    // just overruns.
    bool lineEmpty = true;
    for (const char* word = option.text; *word;) {
        // Words split on ' ' only; tabs or newlines inside the text stay part of a word, and the
        // last word runs to the terminating NUL.
        const char* space = std::strchr(word, ' ');
        size_t length = space ? static_cast<size_t>(space - word) : std::strlen(word);
        // Breaks before a word that, with its separating space, would pass column 79. At column 75
        // a 4-letter word (75 + 1 + 4 = 80) moves to a new line indented 21 spaces.
        if (!lineEmpty && column + 1 + length > kPageWidth) {
            out += "\n" + std::string(kTextColumn, ' ');
            column = kTextColumn;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out.append(word, length);
        column += length;
        lineEmpty = false;
        // Skipping every following space collapses runs of spaces into the single space added
        // before the next word.
        word += length;
        while (*word == ' ') ++word;
    }
    // Each option ends in exactly one newline, so options stand on consecutive lines with no blank
    // line between them.
    return out + "\n";
}

// Linear search over the seven pages; nullptr when no command has exactly that name.
const Page* FindPage(const std::string& command) {
    for (const Page& page : kPages) {
        if (command == page.command) return &page;
    }
    return nullptr;
}

}  // namespace

const char* OverviewHelp() { return kOverview; }

// The page table doubles as the set of valid commands.
bool IsCommand(const std::string& name) { return FindPage(name) != nullptr; }

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const Page& page : kPages) names.push_back(page.command);
    return names;
}

std::string CommandHelp(const std::string& command, const std::vector<OptionHelp>& options) {
    const Page* page = FindPage(command);
    // An unknown command gives "" rather than an error, leaving the caller to say what went wrong.
    if (!page) return "";
    std::string text = page->intro;
    // Starts at -1 so that the first option always prints a heading, even one in section 0.
    int section = -1;
    for (const OptionHelp& option : options) {
        // A section without a heading of its own (--help) goes on under the
        // last one, or under the first when it is alone.
        int wanted = option.section < 3 && page->headings[option.section] ? option.section : std::max(section, 0);
        // A heading prints on every change, so options given out of section order repeat one:
        // sections 0, 1, 0 print "Options:" twice. On the build page an option of section 3 after
        // section 2 resolves to 2 and gets no new heading.
        if (wanted != section) {
            text += std::string("\n") + page->headings[wanted] + "\n";
            section = wanted;
        }
        text += OptionLines(option);
    }
    // With no options at all the page is just intro and outro, with no heading.
    return text + page->outro;
}

// KIVOSFX_VERSION comes from version.h and is spliced in as a C string.
std::string VersionText() {
    return std::string("kivosfx ") + KIVOSFX_VERSION +
           "\n"
           "Copyright (c) the Kivo SFX authors. MIT License: see the LICENSE file.\n";
}
