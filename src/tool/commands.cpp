#include "commands.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>

#include "ahead_decoder.h"
#include "base/disk_file.h"
#include "base/platform.h"
#include "extract/archive_file.h"
#include "extract/destination.h"
#include "extract/extraction.h"
#include "terminal.h"
#include "tool_observer.h"
#include "tool_text.h"

namespace {

// The run Ctrl-C stops; set while a command runs.
CancelToken* volatile interruptible = nullptr;
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
    CancelToken* token = interruptible;
    if (token) token->Cancel();
}

struct InterruptScope {
    explicit InterruptScope(CancelToken& token) { interruptible = &token; }
    ~InterruptScope() { interruptible = nullptr; }
};

std::string TimeText(int64_t unixTime) {
    const char* unknown = "(time out of range)";
    std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm parts{};
#ifdef _WIN32
    if (localtime_s(&parts, &t) != 0) return unknown;
#else
    if (!localtime_r(&t, &parts)) return unknown;
#endif
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

std::string RatioText(uint64_t original, uint64_t compressed) {
    if (original == 0) return "  ----";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%5.1f%%", 100.0 * static_cast<double>(compressed) / original);
    return buffer;
}

std::string LastErrorText() {
    WideString text;
    PlatformLastErrorText(text);
    return ToUtf8(text.Text());
}

bool ReadWholeFile(const std::u16string& path, std::vector<uint8_t>& bytes, std::string& error) {
    DiskFile file;
    file.Open(reinterpret_cast<const WideChar*>(path.c_str()), kOpenReadExisting);
    if (!file.IsOpen()) {
        error = Printable(ToUtf8(path)) + ": cannot open: " + LastErrorText();
        return false;
    }
    bytes.resize(static_cast<size_t>(file.size));
    size_t done = 0;
    while (done < bytes.size()) {
        uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, 1u << 30));
        int32_t got = file.Read(chunk, bytes.data() + done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return true;
}

// An archive the user named, opened and located.
struct OpenArchive {
    DiskFile file;
    FileSource source{file};
    ArchiveLocation where;
};

bool Open(OpenArchive& archive, const std::u16string& path, Terminal& terminal) {
    std::string name = Printable(ToUtf8(path));
    archive.file.Open(reinterpret_cast<const WideChar*>(path.c_str()), kOpenReadExisting);
    if (!archive.file.IsOpen()) {
        terminal.Message(name + ": cannot open: " + LastErrorText());
        return false;
    }
    archive.where = LocateArchive(archive.source, static_cast<uint64_t>(archive.file.size));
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
    terminal.Message(name + ": not an LHA archive");
    return false;
}

std::u16string AbsolutePath(const std::u16string& path) {
    bool absolute = !path.empty() && (path[0] == u'/' || path[0] == u'\\' || (path.size() > 1 && path[1] == u':'));
    if (absolute) return path;
    WideString cwd;
    PlatformCurrentDirectory(cwd);
    std::u16string base(reinterpret_cast<const char16_t*>(cwd.Text()));
    if (!base.empty() && base.back() != u'/' && base.back() != u'\\') base += u'/';
    return base + path;
}

void PrintSettings(const SfxSettings& s) {
    auto option = [](uint8_t value) {
        std::string text = std::to_string(value) + " (";
        text += (value & OPTION_WANTED) ? "wanted" : "not wanted";
        text += (value & OPTION_ENABLED) ? ", changeable)" : ", fixed)";
        return text;
    };
    auto line = [](const char* label, const std::string& value) {
        std::printf("  %-17s%s\n", label, value.c_str());
    };
    std::printf("Settings:\n");
    line("title:", Printable(s.title));
    line("folder:", Printable(s.storedFolder) + (s.programFilesBase ? " (under Program Files)" : ""));
    line("shortcut target:", Printable(s.shortcutTarget));
    line("shortcut name:", Printable(s.shortcutName));
    line("start menu:", option(s.startMenuOption));
    line("desktop:", option(s.desktopOption));
    line("send to:", option(s.sendToOption));
    line("run file:", Printable(s.runFile));
}

// What a run of the entry loop means for the exit status, said once.
int Finish(const ExtractionSummary& summary, Terminal& terminal, const std::string& archiveName) {
    if (interrupted || summary.end == ArchiveEnd::kCancelled) {
        terminal.Message("interrupted");
        return kExitInterrupted;
    }
    if (summary.end == ArchiveEnd::kDamaged) {
        terminal.Message(archiveName + ": damaged archive: " + DescribeHeaderStatus(summary.headerStatus) +
                         " after entry " + std::to_string(summary.entries));
        return kExitFailed;
    }
    return summary.failed ? kExitFailed : kExitOk;
}

int RunLoop(const std::u16string& archivePath, const ExtractionOptions& extraction, const ReadOptions& options,
            bool verbose, ToolObserver::Mode mode) {
    Terminal terminal;
    OpenArchive archive;
    if (!Open(archive, archivePath, terminal)) return kExitFailed;
    CancelToken cancel;
    InterruptScope scope(cancel);
    BulkCrcRoutine crc = FastCrcRoutine();
    std::unique_ptr<Decoder, void (*)(Decoder*)> decoder(NewDecoder(crc), DeleteDecoder);
    if (!decoder) {
        terminal.Message("out of memory");
        return kExitFailed;
    }
    std::unique_ptr<AheadDecoder> ahead;
    if (options.threads > 1) {
        AheadSettings settings;
        settings.archivePath = AbsolutePath(archivePath);
        settings.archiveStart = archive.where.start;
        settings.helpers = options.threads - 1;
        settings.keepBytes = !extraction.verifyOnly;
        ahead.reset(new AheadDecoder(settings, cancel, crc));
    }
    ToolObserver observer(terminal, mode, verbose);
    ExtractionSummary summary =
        ExtractArchive(archive.source, extraction, observer, cancel, *decoder, ahead.get());
    if (ahead) ahead->Stop();
    terminal.ClearBar();
    if (mode == ToolObserver::Mode::kTest && summary.end != ArchiveEnd::kCancelled && !interrupted) {
        uint64_t tested = observer.handled();
        std::printf("%llu entr%s tested, %llu failed\n", static_cast<unsigned long long>(tested),
                    tested == 1 ? "y" : "ies", static_cast<unsigned long long>(summary.failed));
    }
    return Finish(summary, terminal, Printable(ToUtf8(archivePath)));
}

}  // namespace

void InstallInterruptHandler() { std::signal(SIGINT, OnInterrupt); }

int ListCommand(const std::u16string& archivePath, const ReadOptions& options) {
    Terminal terminal;
    OpenArchive archive;
    if (!Open(archive, archivePath, terminal)) return kExitFailed;
    if (archive.where.kind == ArchiveKind::kOurs) {
        if (archive.where.settings.present) {
            PrintSettings(archive.where.settings);
        } else {
            std::printf("Settings: none\n");
        }
        std::printf("\n");
    }
    std::printf("%-5s %2s %10s %10s %6s %4s  %-19s  %s\n", "METHOD", "LV", "ORIGINAL", "PACKED", "RATIO", "CRC",
                "TIME", "PATH");
    HeaderReader reader;
    EntryHeader header;
    uint64_t entries = 0, totalOriginal = 0, totalPacked = 0;
    int32_t timezone = PlatformTimezoneSeconds();
    HeaderStatus status;
    while ((status = reader.Read(archive.source, &options.names, header)) == HeaderStatus::kEntry) {
        uint64_t next = archive.source.Position() + header.compressedSize;
        char crc[8] = "----";
        if (header.hasCrc) std::snprintf(crc, sizeof crc, "%04X", header.crc);
        std::printf("%-6s %2u %10llu %10llu %6s %4s  %-19s  %s\n", MethodText(header.method).c_str(), header.level,
                    static_cast<unsigned long long>(header.originalSize),
                    static_cast<unsigned long long>(header.compressedSize),
                    RatioText(header.originalSize, header.compressedSize).c_str(), crc,
                    TimeText(header.ModifiedTime(timezone)).c_str(), Printable(header.path).c_str());
        ++entries;
        totalOriginal += header.originalSize;
        totalPacked += header.compressedSize;
        if (!archive.source.SeekTo(next)) {
            status = HeaderStatus::kTruncated;
            break;
        }
    }
    std::printf("%llu entr%s, %llu bytes, %llu packed\n", static_cast<unsigned long long>(entries),
                entries == 1 ? "y" : "ies", static_cast<unsigned long long>(totalOriginal),
                static_cast<unsigned long long>(totalPacked));
    std::fflush(stdout);
    if (status != HeaderStatus::kEnd) {
        terminal.Message(Printable(ToUtf8(archivePath)) + ": damaged archive: " + DescribeHeaderStatus(status) +
                         " after entry " + std::to_string(entries));
        return kExitFailed;
    }
    return kExitOk;
}

int TestCommand(const std::u16string& archive, const ReadOptions& options) {
    ExtractionOptions extraction;
    extraction.timezoneSeconds = PlatformTimezoneSeconds();
    extraction.names = options.names;
    extraction.verifyOnly = true;
    extraction.stopAtFailure = false;
    return RunLoop(archive, extraction, options, false, ToolObserver::Mode::kTest);
}

int ExtractCommand(const std::u16string& archive, const std::u16string& directory, bool verbose,
                   const ReadOptions& options) {
    ExtractionOptions extraction;
    if (directory.empty()) {
        PlatformCurrentDirectory(extraction.destination);
    } else {
        extraction.destination.Assign(reinterpret_cast<const WideChar*>(directory.c_str()));
    }
    if (!PrepareDestination(extraction.destination)) {
        Terminal terminal;
        terminal.Message(Printable(extraction.destination) + ": cannot create the folder: " + LastErrorText());
        return kExitFailed;
    }
    extraction.timezoneSeconds = PlatformTimezoneSeconds();
    extraction.names = options.names;
    return RunLoop(archive, extraction, options, verbose, ToolObserver::Mode::kExtract);
}

int BuildCommand(const std::u16string& output, const std::u16string& stubPath,
                 const std::u16string& archivePath, const BuildOptions& options) {
    Terminal terminal;
    std::string error;
    std::vector<uint8_t> block = EncodeSettingsBlock(options, error);
    if (block.empty()) {
        terminal.Message(error);
        return kExitUsage;
    }
    std::vector<uint8_t> stub, bytes;
    if (!ReadWholeFile(stubPath, stub, error) || !ReadWholeFile(archivePath, bytes, error)) {
        terminal.Message(error);
        return kExitFailed;
    }

    // Refuse what the stub could not extract, before anyone ships it.
    {
        std::string name = Printable(ToUtf8(archivePath));
        MemorySource source(bytes.data(), bytes.size());
        ArchiveLocation where = LocateArchive(source, bytes.size());
        if (where.kind != ArchiveKind::kPlain) {
            terminal.Message(name + ": not an LHA archive");
            return kExitFailed;
        }
        HeaderReader reader;
        EntryHeader header;
        uint64_t entries = 0;
        HeaderStatus status;
        while ((status = reader.Read(source, nullptr, header)) == HeaderStatus::kEntry) {
            ++entries;
            if (!source.Skip(header.compressedSize)) {
                status = HeaderStatus::kTruncated;
                break;
            }
        }
        if (status != HeaderStatus::kEnd) {
            terminal.Message(name + ": damaged archive: " + DescribeHeaderStatus(status) + " after entry " +
                             std::to_string(entries));
            return kExitFailed;
        }
    }

    std::vector<uint8_t> image = ComposeImage(stub, block, bytes, error);
    if (image.empty()) {
        terminal.Message(error);
        return kExitFailed;
    }
    DiskFile out;
    out.Open(reinterpret_cast<const WideChar*>(output.c_str()), kOpenWriteCreate);
    if (!out.IsOpen() || !out.Write(image.data(), static_cast<uint32_t>(image.size()))) {
        terminal.Message(Printable(ToUtf8(output)) + ": " + LastErrorText());
        return kExitFailed;
    }
    return kExitOk;
}
