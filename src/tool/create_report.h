// What `create` and `build` say, in English, about making an archive and a
// setup program.
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "create/create.h"
#include "create/setup_file.h"
#include "patterns.h"
#include "terminal.h"

// The methods `create` can write ("-lh0-, -lh5-, -lh6- or -lh7-", or
// without dashes), in the method table's order or the other way round (the
// largest window first).
std::string EncodableMethodNames(bool dashed, bool largestFirst);

// The event's words, without "warning: ".
std::string CreateIssueText(const CreateEvent& event);
// Why Windows cannot hold a name: "holds '?', which Windows ...".
std::string WindowsNameText(const WindowsNameProblem& problem);
std::string SettingsBlockErrorText(const SettingsBlockError& error, const BuildOptions& options);
// `size` is the stub file's.
std::string StubProblemText(StubProblem problem, uint64_t size);

// Tells the terminal what a run meets, and draws its progress bar; with
// `extras.verbose`, each entry as it is stored.
class CreateReport final : public CreateObserver {
public:
    explicit CreateReport(Terminal& terminal, const CreateExtras& extras = CreateExtras())
        : terminal_(terminal), extras_(extras) {}
    void Issue(const CreateEvent& event) override;
    void Progress(const std::u16string& file, uint64_t done, uint64_t total) override;
    void Stored(const std::u16string& name) override;

private:
    Terminal& terminal_;
    const CreateExtras& extras_;
};

// --exclude as tar takes it: a path is left out when a pattern (the rules
// of patterns.h) matches it whole or from any of its levels on, so that
// "*.pdb" and ".git" leave them out at any depth and "build/tmp" a folder
// wherever it is.
class ExcludePatterns final : public CreateExclusion {
public:
    explicit ExcludePatterns(const std::vector<std::u16string>& patterns);
    bool Excluded(const std::u16string& name) const override;

private:
    std::vector<Pattern> patterns_;
};

// The items of a list file (-T, --exclude-from; "-": standard input): one a
// line (a '\r' before the '\n' taken off), or NUL-separated; empty items
// skipped. False, with what went wrong in `problem`, when it cannot be read
// or passes 64 MiB.
bool ReadListFile(const std::u16string& path, bool nulSeparated, std::vector<std::u16string>& items,
                  std::string& problem);

// "3,854 entries, 429 MiB → 239 MiB (55.7%) in 4.1 s".
std::string CreateSummaryText(const CreateSummary& summary, double seconds);

// SOURCE_DATE_EPOCH into options.capTimes and timeCap; false, with the
// reason said, when it is no number of seconds.
bool ReadSourceDateEpoch(CreateOptions& options, Terminal& terminal);

// CreateArchive with what it meets said on the terminal and the bar taken
// off at the end; the time cap read first. Failures are said, except a
// refused write (CreateSummary::writeFailed), which is the caller's to name.
// With extras.excludes left out; a run that made its archive ends with the
// summary line unless extras.quiet.
CreateSummary CreateArchiveReported(const CreateOptions& options, const CreateExtras& extras, ByteSink& output,
                                    Terminal& terminal, const CancelToken& cancel);
