// `kivosfx build` and `kivosfx create`: files that are written whole or not
// at all. Each goes to a file beside its destination first and takes the
// destination's name only once it is complete (and, for a setup program,
// checked), so that Ctrl-C, a full disk or a refusal leaves nothing behind.
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "ahead_decoder.h"
#include "base/platform.h"
#include "build_identity.h"
#include "command_support.h"
#include "commands.h"
#include "create/archive_writer.h"
#include "create_report.h"
#include "extract/entry_plan.h"
#include "extract/extraction.h"
#include "extract/paths.h"
#include "stub_locator.h"
#include "tool_observer.h"
#include "tool_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "base/utf8_text.h"
#endif

namespace {

// The file being written, removed unless Keep() is called with success.
class PartFile {
public:
    explicit PartFile(const std::u16string& destination) : destination_(destination), path_(destination + u".kivosfx-part") {}
    ~PartFile() { Discard(); }

    bool Open() {
        file_.Open(Wide(path_), kOpenWriteCreate);
        open_ = file_.IsOpen();
        return open_;
    }
    DiskFile& file() { return file_; }
    const std::u16string& path() const { return path_; }
    void Close() { file_.Close(); }
    void Discard() {
        if (!open_) return;
        file_.Close();
        PlatformDeleteFile(Wide(path_));
        open_ = false;
    }
    // Gives the file the destination's name, replacing what was there.
    bool Keep() {
        file_.Close();
#ifdef _WIN32
        bool moved = MoveFileExW(reinterpret_cast<const wchar_t*>(path_.c_str()),
                                 reinterpret_cast<const wchar_t*>(destination_.c_str()),
                                 MOVEFILE_REPLACE_EXISTING) != 0;
#else
        bool moved = std::rename(PosixPathBytes(Wide(path_)).c_str(), PosixPathBytes(Wide(destination_)).c_str()) == 0;
#endif
        if (moved) open_ = false;
        return moved;
    }

private:
    std::u16string destination_;
    std::u16string path_;
    DiskFile file_;
    bool open_ = false;
};

// How the stub will compare a path to the entries it extracts: cleaned, any
// separator, ASCII letters in either case.
std::u16string PlaceKey(const WideString& path) {
    WideString cleaned(path);
    if (!SanitiseEntryPath(cleaned, kSlash)) return u"";
    std::u16string key = cleaned.IsEmpty() ? u"" : reinterpret_cast<const char16_t*>(cleaned.Text());
    for (char16_t& c : key) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if (c == u'\\') c = u'/';
    }
    while (!key.empty() && key.back() == u'/') key.pop_back();
    return key;
}

// The name Windows gives a cleaned path: each level without its trailing
// dots and spaces, ASCII letters in one case ("Sub./B.txt " is "SUB/B.TXT").
std::u16string WindowsKey(const WideString& path) {
    std::u16string key;
    for (const WideChar* c = path.Text();; ++c) {
        if (*c == 0 || *c == u'/') {
            while (!key.empty() && (key.back() == u'.' || key.back() == u' ')) key.pop_back();
            if (*c == 0) break;
            key += u'/';
            continue;
        }
        key += *c >= u'a' && *c <= u'z' ? static_cast<char16_t>(*c - 32) : *c;
    }
    while (!key.empty() && key.back() == u'/') key.pop_back();
    return key;
}

// Watches the check of the archive inside the new program: every entry
// must come out whole, as the stub would extract it.
class BuildCheck final : public ExtractionObserver {
public:
    // `foldedNames`: say which entries Windows takes for one (an archive
    // given as it is; what build makes from files, the walk has said).
    BuildCheck(Terminal& terminal, const std::string& archiveName, bool unchecked, bool foldedNames)
        : terminal_(terminal), archiveName_(archiveName), unchecked_(unchecked), foldedNames_(foldedNames) {}

    void EntryStarting(const EntryHeader& header, const WideString& path) override {
        name_ = Printable(path.IsEmpty() ? header.path : path);
    }
    uint64_t Progress(uint64_t done, uint64_t total) override {
        terminal_.Bar(done, total, name_);
        uint64_t step = total / 1000;
        if (step < (64u << 10)) step = 64u << 10;
        return done + step;
    }
    void EntryEnded(const EntryHeader& header, const WideString& path, const EntryResult& given) override {
        ++entries_;
        places_.insert(PlaceKey(path));
        if (foldedNames_) SameOnWindows(header, path);
        EntryResult result = given;
        // Checking writes nothing, so it cannot see that a file whose name
        // cleans to nothing would have to be the destination folder itself.
        if (result.outcome == EntryOutcome::kOk &&
            !WrittenSomewhere(path, true, IsFolderEntry(header, FindMethod(header.method)))) {
            result.outcome = EntryOutcome::kUnsafePath;
        }
        // The setup refuses such an entry and installs the others: the
        // program works, short of that file, so it is said but not refused.
        if (result.outcome == EntryOutcome::kReservedName) {
            terminal_.Warning(archiveName_ + ": " + DescribeOutcome(header, path, result) +
                              " (the setup will not extract it)");
            return;
        }
        if (IsFailure(result.outcome) && result.outcome != EntryOutcome::kCancelled) {
            std::string why = archiveName_ + ": " + DescribeOutcome(header, path, result);
            if (unchecked_) {
                terminal_.Warning(why);
            } else {
                terminal_.Message(why);
            }
            ++failed_;
        }
    }

    uint64_t entries() const { return entries_; }
    uint64_t failed() const { return failed_; }
    bool Holds(const std::u16string& path) const {
        WideString wide;
        wide.Assign(Wide(path));
        return places_.count(PlaceKey(wide)) != 0;
    }

private:
    // Two entries whose names differ only where Windows does not look (case,
    // trailing dots and spaces of a level) land in one place: the later one
    // is written over the earlier, as create warns. Two folders merely meet.
    void SameOnWindows(const EntryHeader& header, const WideString& path) {
        bool folder = IsFolderEntry(header, FindMethod(header.method));
        std::u16string exact = path.IsEmpty() ? u"" : reinterpret_cast<const char16_t*>(path.Text());
        while (!exact.empty() && exact.back() == u'/') exact.pop_back();
        auto seen = windowsNames_.emplace(WindowsKey(path), std::make_pair(exact, folder));
        const auto& earlier = seen.first->second;
        if (seen.second || earlier.first == exact || (folder && earlier.second)) return;
        WideString other(reinterpret_cast<const WideChar*>(earlier.first.c_str()));
        terminal_.Warning(archiveName_ + ": " + Printable(path) + ": on Windows its name is the same as " +
                          Printable(other) + "'s (the setup writes one over the other)");
    }

    Terminal& terminal_;
    std::string archiveName_;
    bool unchecked_;
    bool foldedNames_;
    std::map<std::u16string, std::pair<std::u16string, bool>> windowsNames_;  // the first path of each, folder or not
    std::string name_;
    uint64_t entries_ = 0;
    uint64_t failed_ = 0;
    std::set<std::u16string> places_;
};

int Interruption(Terminal& terminal, PartFile& part) {
    part.Discard();
    terminal.EndBarLine();
    terminal.Message("interrupted");
    return kExitInterrupted;
}

// build's first step: the stub found, read and checked, and the identity
// options written into its bytes.
bool ReadGoodStub(const BuildInput& input, std::vector<uint8_t>& stub, Terminal& terminal) {
    std::u16string stubPath = input.stub;
    if (stubPath.empty()) {
        std::vector<std::u16string> searched;
        stubPath = FindStub(&searched);
        if (stubPath.empty()) {
            std::string places;
            for (const std::u16string& place : searched) places += (places.empty() ? "" : ", ") + Shown(place);
            terminal.Message("no stub found (looked for " + places + "); name one with --stub");
            return false;
        }
    }
    uint64_t stubSize = 0;
    if (!ReadNamedFile(stubPath, "a stub", kMaxStubBytes, stub, stubSize, terminal)) return false;
    StubProblem problem = CheckStub(stub, stubSize);
    if (problem != StubProblem::kNone) {
        terminal.Message(Shown(stubPath) + ": " + StubProblemText(problem, stubSize));
        return false;
    }
    return !IdentityWanted(input) || WriteIdentity(input, stubPath, stub, terminal);
}

// Writes the program to the part file: the stub and its settings, the
// archive made from the files or copied from --archive (`source`), then the
// checksum. kExitOk once written, with where the archive starts and the
// file's size; otherwise the status, its reason said.
int WriteSetup(const BuildInput& input, const BuildOptions& options, const std::vector<uint8_t>& stub,
               const std::vector<uint8_t>& block,
               OpenArchive& source, const std::string& archiveName, PartFile& part, CancelToken& cancel,
               Terminal& terminal, uint64_t& archiveStart, uint64_t& size) {
    if (!part.Open()) {
        terminal.Message(Shown(input.output) + ": cannot create: " + LastErrorText());
        return kExitFailed;
    }
    FileSink partSink(part.file());
    CountingSink sink(partSink);
    ChecksumSink summed(sink);
    SetupHead head = LayOutSetup(stub, block, options);
    summed.Put(head.bytes.data(), static_cast<uint32_t>(head.bytes.size()));
    archiveStart = head.bytes.size();

    if (input.archive.empty()) {
        CreateOptions create = input.create;
        create.writing = part.path();
        create.replacing = input.output;
        CreateSummary made = CreateArchiveReported(create, input.extras, summed, terminal, cancel);
        if (Interrupted() || cancel.Cancelled() || made.cancelled) return Interruption(terminal, part);
        if (made.failed && !sink.failed()) {
            terminal.Message(Shown(input.output) + ": not written: the archive could not be made whole");
            return kExitFailed;
        }
    } else {
        if (!source.source.SeekTo(0)) {
            terminal.Message(archiveName + ": cannot read: " + LastErrorText());
            return kExitFailed;
        }
        uint32_t readError = 0;
        CopyResult copied = CopyArchive(source.source, summed, cancel, readError);
        if (copied == CopyResult::kCancelled) return Interruption(terminal, part);
        if (copied == CopyResult::kReadFailed) {
            terminal.Message(archiveName + ": cannot read: " + SystemErrorText(readError));
            return kExitFailed;
        }
    }
    // The checksum covers the whole file, so that checks of it pass on
    // unsigned programs too (signing tools write their own).
    size_t checksumAt = SetupChecksumOffset(head.bytes);
    if (!sink.failed() && checksumAt != 0) {
        uint32_t checksum = summed.Checksum();
        uint8_t bytes[4] = {static_cast<uint8_t>(checksum), static_cast<uint8_t>(checksum >> 8),
                            static_cast<uint8_t>(checksum >> 16), static_cast<uint8_t>(checksum >> 24)};
        if (!part.file().Seek(static_cast<int64_t>(checksumAt), kSeekBegin) || !part.file().Write(bytes, sizeof bytes)) {
            terminal.Message(Shown(input.output) + ": cannot write: " + LastErrorText());
            return kExitFailed;
        }
    }
    if (sink.failed()) {
        terminal.Message(Shown(input.output) + ": cannot write: " + SystemErrorText(sink.Error()));
        return kExitFailed;
    }
    part.Close();
    size = sink.bytes();
    return kExitOk;
}

// What ships is what is checked: the archive as it stands in the part file,
// read back and run through the entry loop as the stub would, writing
// nothing. kExitOk once the loop has run (`summary` and `observer` hold what
// it found); otherwise the status, its reason said.
int CheckSetup(const BuildInput& input, PartFile& part, uint64_t archiveStart, BuildCheck& observer,
               CancelToken& cancel, Terminal& terminal, ExtractionSummary& summary) {
    OpenArchive written;
    written.file.Open(Wide(part.path()), kOpenReadExisting);
    if (!written.file.IsOpen() || !written.source.SeekTo(archiveStart)) {
        terminal.Message(Shown(part.path()) + ": cannot read back: " + LastErrorText());
        return kExitFailed;
    }
    ExtractionOptions check;
    DiscardSink discard;
    check.stream = &discard;
    check.stopAtFailure = false;
    // As the setup will: names Windows cannot hold are refused (and said).
    check.refuseWindowsNames = true;
    check.names = NameRules{0, GuessNameCodePage};
    if (!ExtractWithThreads(written.source, AbsolutePath(part.path()), archiveStart, input.threads, false, check,
                            observer, cancel, summary)) {
        terminal.Message("out of memory");
        return kExitFailed;
    }
    written.file.Close();
    if (Interrupted() || summary.end == ArchiveEnd::kCancelled) return Interruption(terminal, part);
    terminal.ClearBar();
    return kExitOk;
}

// Whether the program goes out: refused when an entry would fail (unless
// --unchecked), the archive is damaged or holds nothing; --target and --run
// that name no entry are warned of; then the part file takes the output's
// name.
int DecideSetup(const BuildInput& input, const BuildOptions& options, const ExtractionSummary& summary,
                const BuildCheck& observer, const std::string& archiveName, PartFile& part, uint64_t size,
                Terminal& terminal) {
    bool refused = false;
    if (summary.end == ArchiveEnd::kDamaged) {
        terminal.Message(archiveName + ": damaged archive: " + DescribeHeaderStatus(summary.headerStatus) +
                         " after entry " + std::to_string(summary.entries));
        refused = true;
    } else if (observer.failed() && !input.unchecked) {
        refused = true;
    } else if (observer.entries() == 0) {
        terminal.Message(archiveName + ": holds no entries: the program would install nothing");
        refused = true;
    }
    if (refused) {
        terminal.Message(Shown(input.output) + ": not written: the program would not install every file");
        return kExitFailed;
    }

    if (!options.target.empty() && !observer.Holds(options.target)) {
        terminal.Warning("--target '" + Shown(options.target) +
                         "' names no entry of the archive: the shortcuts would point at nothing");
    }
    if (!options.run.empty() && !observer.Holds(options.run)) {
        terminal.Warning("--run '" + Shown(options.run) +
                         "' names no entry of the archive: nothing would be opened after extracting");
    }

    if (!part.Keep()) {
        terminal.Message(Shown(input.output) + ": cannot write: " + LastErrorText());
        return kExitFailed;
    }
    terminal.Line(Shown(input.output) + ": " + std::to_string(size) + " bytes, " + std::to_string(observer.entries()) +
                  (observer.entries() == 1 ? " entry" : " entries"));
    return kExitOk;
}

}  // namespace

int BuildCommand(const BuildInput& input, const BuildOptions& options) {
    Terminal terminal;
    SettingsBlockError error;
    std::vector<uint8_t> block = EncodeSettingsBlock(options, error);
    if (block.empty()) {
        terminal.Message(SettingsBlockErrorText(error, options));
        return kExitFailed;
    }
    std::vector<uint8_t> stub;
    if (!ReadGoodStub(input, stub, terminal)) return kExitFailed;

    std::string archiveName = input.archive.empty() ? "the new archive" : Shown(input.archive);
    OpenArchive source;
    if (!input.archive.empty()) {
        if (!OpenNamedArchive(source, input.archive, terminal)) return OpenFailedStatus();
        if (source.where.kind != ArchiveKind::kPlain) {
            terminal.Message(archiveName + ": not an LHA archive but a program with one inside; extract it and "
                                           "build from the files, or give the archive itself");
            return kExitFailed;
        }
    }

    CancelToken cancel;
    InterruptScope scope(cancel);
    PartFile part(input.output);
    uint64_t archiveStart = 0, size = 0;
    int status = WriteSetup(input, options, stub, block, source, archiveName, part, cancel, terminal, archiveStart, size);
    if (status != kExitOk) return status;
    BuildCheck observer(terminal, archiveName, input.unchecked, !input.archive.empty());
    ExtractionSummary summary = {ArchiveEnd::kEnd, HeaderStatus::kEnd, 0, 0};
    status = CheckSetup(input, part, archiveStart, observer, cancel, terminal, summary);
    if (status != kExitOk) return status;
    return DecideSetup(input, options, summary, observer, archiveName, part, size, terminal);
}

namespace {

// `create -o -`: the archive goes out as it is made; there is nothing to
// take back after a failure, so the message says that what went out is no
// archive. Standard output, when it is a file in the tree being archived,
// is left out like any other output.
// A file the archive is written into from its start.
class FileRewriter final : public ArchiveRewriter {
public:
    explicit FileRewriter(DiskFile& file) : file_(file) {}
    bool MoveTo(uint64_t at) override {
        return file_.SeekTo(static_cast<int64_t>(at), kSeekBegin) == static_cast<int64_t>(at);
    }

private:
    DiskFile& file_;
};

int CreateToStandardOutput(const CreateOptions& options, const CreateExtras& extras) {
    Terminal terminal;
    CancelToken cancel;
    InterruptScope scope(cancel);
    CreateOptions create = options;
    FileFacts facts;
    if (PlatformStandardOutputFacts(facts) && facts.kind == kKindFile && (facts.device || facts.fileNumber)) {
        create.writingFiles.emplace_back(facts.device, facts.fileNumber);
    }
    StandardOutputSink sink;
    CreateExtras toErrors = extras;
    toErrors.toErrors = true;
    CreateSummary made = CreateArchiveReported(create, toErrors, sink, terminal, cancel);
    bool flushed = made.writeFailed || sink.Flush();
    if (Interrupted() || cancel.Cancelled() || made.cancelled) {
        terminal.EndBarLine();
        terminal.Message("interrupted: what went to standard output is no archive");
        return kExitInterrupted;
    }
    terminal.ClearBar();
    if (made.writeFailed || !flushed) {
        terminal.Message("standard output: cannot write: " + SystemErrorText(sink.Error()));
        return kExitFailed;
    }
    if (made.failed) {
        terminal.Message("what went to standard output is no archive");
        return kExitFailed;
    }
    if (made.entries == 0) {
        terminal.Message("nothing to put in: what went to standard output is an empty archive");
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

int CreateCommand(const std::u16string& output, const CreateOptions& options, const CreateExtras& extras) {
    if (output == u"-") return CreateToStandardOutput(options, extras);
    Terminal terminal;
    CancelToken cancel;
    InterruptScope scope(cancel);
    PartFile part(output);
    if (!part.Open()) {
        terminal.Message(Shown(output) + ": cannot create: " + LastErrorText());
        return kExitFailed;
    }
    FileSink partSink(part.file());
    CountingSink sink(partSink);
    CreateOptions create = options;
    // The archive is the file from its first byte: the writer may go back.
    FileRewriter rewriter(part.file());
    create.rewriter = &rewriter;
    create.writing = part.path();
    create.replacing = output;
    CreateSummary made = CreateArchiveReported(create, extras, sink, terminal, cancel);
    if (Interrupted() || cancel.Cancelled() || made.cancelled) return Interruption(terminal, part);
    if (sink.failed()) {
        terminal.Message(Shown(output) + ": cannot write: " + SystemErrorText(sink.Error()));
        return kExitFailed;
    }
    // A failed run has said why; what it wrote is no archive.
    if (made.failed) return kExitFailed;
    if (made.entries == 0) {
        terminal.Message(Shown(output) + ": not written: nothing to put in");
        return kExitFailed;
    }
    if (!part.Keep()) {
        terminal.Message(Shown(output) + ": cannot write: " + LastErrorText());
        return kExitFailed;
    }
    return kExitOk;
}
