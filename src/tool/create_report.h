// What `create` and `build` say, in English, about making an archive and a
// setup program.
#pragma once

#include <string>

#include "create/create.h"
#include "create/setup_file.h"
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

// Tells the terminal what a run meets, and draws its progress bar.
class CreateReport final : public CreateObserver {
public:
    explicit CreateReport(Terminal& terminal) : terminal_(terminal) {}
    void Issue(const CreateEvent& event) override;
    void Progress(const std::u16string& file, uint64_t done, uint64_t total) override;

private:
    Terminal& terminal_;
};

// SOURCE_DATE_EPOCH into options.capTimes and timeCap; false, with the
// reason said, when it is no number of seconds.
bool ReadSourceDateEpoch(CreateOptions& options, Terminal& terminal);

// CreateArchive with what it meets said on the terminal and the bar taken
// off at the end; the time cap read first. Failures are said, except a
// refused write (CreateSummary::writeFailed), which is the caller's to name.
CreateSummary CreateArchiveReported(const CreateOptions& options, ByteSink& output, Terminal& terminal,
                                    const CancelToken& cancel);
