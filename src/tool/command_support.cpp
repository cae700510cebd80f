#include "command_support.h"

#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/platform.h"
#include "commands.h"
#include "extract/paths.h"
#include "tool_text.h"

namespace {

// The run Ctrl-C stops; set while a command runs.
CancelToken* volatile interruptible = nullptr;
volatile std::sig_atomic_t interrupted = 0;  // the signal's number

void OnInterrupt(int signal) {
    interrupted = signal;
    CancelToken* token = interruptible;
    if (token) token->Cancel();
}

}  // namespace

// A request to end (kill's default, a closed terminal) stops a run as
// Ctrl-C does, so that it can remove what it had begun (a partial file, a
// setup file being written) rather than be cut off in the middle.
void InstallInterruptHandler() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
#ifdef SIGHUP
    std::signal(SIGHUP, OnInterrupt);
#endif
}

int InterruptedExitStatus(int status) {
    return status == kExitInterrupted && interrupted ? 128 + interrupted : status;
}

InterruptScope::InterruptScope(CancelToken& token) {
    interruptible = &token;
    if (interrupted) token.Cancel();
}

InterruptScope::~InterruptScope() { interruptible = nullptr; }

bool Interrupted() { return interrupted != 0; }

std::string SystemErrorText(uint32_t code) {
    WideString text;
    PlatformErrorText(code, text);
    return ToUtf8(text.Text());
}

std::string LastErrorText() { return SystemErrorText(PlatformLastErrorCode()); }

std::u16string AbsolutePath(const std::u16string& path) {
    bool absolute = !path.empty() && (path[0] == u'/' || path[0] == u'\\' || (path.size() > 1 && path[1] == u':'));
    if (absolute) return path;
    WideString cwd;
    PlatformCurrentDirectory(cwd);
    std::u16string base(cwd.IsEmpty() ? u"" : reinterpret_cast<const char16_t*>(cwd.Text()));
    if (!base.empty() && base.back() != u'/' && base.back() != u'\\') base += u'/';
    return base + path;
}

std::string Shown(const std::u16string& path) { return Printable(ToUtf8(path)); }

namespace {

// A folder is refused by name first: opening one succeeds on some systems
// and fails with a reason that does not say "folder" on others.
bool OpenNamedFile(DiskFile& file, const std::u16string& path, const char* kind, Terminal& terminal) {
    if (PlatformPathKind(Wide(path)) == kPathFolder) {
        terminal.Message(Shown(path) + ": is a folder, not " + kind);
        return false;
    }
    file.Open(Wide(path), kOpenReadExisting);
    if (!file.IsOpen()) {
        terminal.Message(Shown(path) + ": cannot open: " + LastErrorText());
        return false;
    }
    return true;
}

}  // namespace

bool ReadNamedFile(const std::u16string& path, const char* kind, uint64_t limit, std::vector<uint8_t>& bytes,
                   uint64_t& size, Terminal& terminal) {
    DiskFile file;
    if (!OpenNamedFile(file, path, kind, terminal)) return false;
    size = static_cast<uint64_t>(file.size);
    bytes.resize(static_cast<size_t>(size < limit ? size : limit));
    size_t done = 0;
    while (done < bytes.size()) {
        int32_t got = file.Read(static_cast<uint32_t>(bytes.size() - done), bytes.data() + done);
        if (got < 0) {
            terminal.Message(Shown(path) + ": cannot read: " + LastErrorText());
            return false;
        }
        if (got == 0) break;  // the file shrank since it was opened
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return true;
}

bool OpenNamedArchive(OpenArchive& archive, const std::u16string& path, Terminal& terminal) {
    std::string name = Shown(path);
    if (!OpenNamedFile(archive.file, path, "an archive", terminal)) return false;
    {
        // Finding an archive behind a large program takes a while: Ctrl-C
        // ends that too.
        CancelToken cancel;
        InterruptScope scope(cancel);
        archive.where = LocateArchive(archive.source, static_cast<uint64_t>(archive.file.size), &cancel);
    }
    if (Interrupted()) {
        terminal.Message("interrupted");
        return false;
    }
    switch (archive.where.kind) {
    case ArchiveKind::kPlain:
    case ArchiveKind::kOurs:
    case ArchiveKind::kOtherExecutable:
        return true;
    case ArchiveKind::kSettingsCutShort:
        terminal.Message(name + ": the file ends inside the settings block");
        return false;
    case ArchiveKind::kNotAnArchive:
        break;
    }
    // A program with nothing behind it is most likely a stub given for a setup.
    if (ExecutableImageEnd(archive.source, static_cast<uint64_t>(archive.file.size)) != 0) {
        terminal.Message(name + ": a Windows program with no archive behind it");
    } else {
        terminal.Message(name + ": not an LHA archive");
    }
    return false;
}

int OpenFailedStatus() { return Interrupted() ? kExitInterrupted : kExitFailed; }

StandardOutputSink::StandardOutputSink() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool StandardOutputSink::Put(const uint8_t* bytes, uint32_t count) {
    if (std::fwrite(bytes, 1, count, stdout) == count) return true;
    error_ = PlatformLastErrorCode();
    return false;
}

bool StandardOutputSink::Flush() {
    if (std::fflush(stdout) == 0) return true;
    error_ = PlatformLastErrorCode();
    return false;
}

bool StandardOutputIsTerminal() {
    uint32_t saved = PlatformLastErrorCode();
#ifdef _WIN32
    bool terminal = _isatty(_fileno(stdout)) != 0;
#else
    bool terminal = isatty(fileno(stdout)) != 0;
#endif
    PlatformSetLastErrorCode(saved);
    return terminal;
}
