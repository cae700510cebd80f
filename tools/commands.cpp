/*
 * Implements the list, test, extract and build commands on the extraction engine's app object,
 * each returning an exit code. List and test open the archive and scan every header first; test
 * then checks each entry's CRC, taking results decoded ahead by AheadDecoder when it can and
 * decoding in place otherwise. Extract hands the work to RunParallelExtraction, and build checks
 * the archive before composing stub, settings block and archive into one image. A SIGINT handler
 * reaches the running command's app through a global that InterruptScope sets, and requests an
 * abort on its progress.
 */
#include "commands.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/sfx_app.h"
#include "archive/crc16.h"
#include "archive/disk_file.h"
#include "archive/entry_header.h"
#include "archive/worker.h"
#include "ahead_decoder.h"
#include "archive_input.h"
#include "decode/decoder.h"
#include "install/prepare_destination.h"
#include "parallel_extraction.h"
#include "platform/platform.h"
#include "terminal_host.h"
#include "tool_text.h"

namespace {

// The app whose abort flag Ctrl-C clears; set while a command runs.
SfxApp* volatile interruptible = nullptr;
// Tells Ctrl-C apart from other aborts when choosing the exit code.
volatile std::sig_atomic_t interrupted = 0;

// Only sets flags and requests an abort; the command notices it through ContinueRequested.
void OnInterrupt(int) {
    interrupted = 1;
    SfxApp* app = interruptible;
    if (app) RequestAbort(app->progress);
}

// Clears the pointer on leaving, so a later signal cannot reach an app that is gone.
struct InterruptScope {
    explicit InterruptScope(SfxApp& app) { interruptible = &app; }
    ~InterruptScope() { interruptible = nullptr; }
};

// Any byte outside printable ASCII shows as '?', so a broken header cannot disturb the terminal.
std::string MethodText(const uint8_t method[5]) {
    std::string text;
    for (int i = 0; i < 5; ++i) {
        unsigned char c = method[i];
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return text;
}

// Shown in local time; a value localtime cannot convert prints a fixed notice instead.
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

// 1000 original and 400 packed give " 40.0%"; an empty entry gives "  ----" rather than dividing
// by zero.
std::string RatioText(uint32_t original, uint32_t compressed) {
    if (original == 0) return "  ----";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%5.1f%%", 100.0 * compressed / original);
    return buffer;
}

// Reads in pieces of at most 1 GiB, since Read takes a 32-bit count; a short or failed read stops
// the loop and the vector is cut to what arrived, still returning true.
bool ReadWholeFile(const std::u16string& path, std::vector<uint8_t>& bytes, std::string& error) {
    DiskFile file;
    file.Open(reinterpret_cast<const WideChar*>(path.c_str()), kOpenReadExisting);
    if (!file.IsOpen()) {
        WideString text;
        PlatformLastErrorText(text);
        error = ToUtf8(path) + ": " + ToUtf8(text.Text());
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

// Opens the archive for a command; prints why not on failure.
bool Open(SfxApp& app, TerminalHost& host, const std::u16string& path) {
    app.host = &host;
    OpenResult opened = OpenArchive(app, path);
    if (!opened.ok) {
        host.Message(ToUtf8(path) + ": " + opened.error);
        return false;
    }
    return true;
}

// Absolute means a leading slash or backslash or a drive letter; otherwise "a.lzh" in "C:\work"
// becomes "C:\work/a.lzh".
std::u16string AbsolutePath(const std::u16string& path) {
    bool absolute = !path.empty() && (path[0] == u'/' || path[0] == u'\\' ||
                                      (path.size() > 1 && path[1] == u':'));
    if (absolute) return path;
    WideString cwd;
    PlatformCurrentDirectory(cwd);
    std::u16string base(reinterpret_cast<const char16_t*>(cwd.Text()));
    if (!base.empty() && base.back() != u'/' && base.back() != u'\\') base += u'/';
    return base + path;
}

// Each option prints as its raw value, then whether it is wanted and whether the user may change
// it.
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
    line("title:", ToUtf8(s.title.Text()));
    line("folder:", ToUtf8(s.storedFolder.Text()) + (s.programFilesBase ? " (under Program Files)" : ""));
    line("shortcut target:", ToUtf8(s.shortcutTarget.Text()));
    line("shortcut name:", ToUtf8(s.shortcutName.Text()));
    line("start menu:", option(s.startMenuOption));
    line("desktop:", option(s.desktopOption));
    line("send to:", option(s.sendToOption));
    line("run file:", ToUtf8(s.runFile.Text()));
}

}  // namespace

void InstallInterruptHandler() { std::signal(SIGINT, OnInterrupt); }

int ListCommand(const std::u16string& archive) {
    SfxApp app;
    TerminalHost host(false);
    if (!Open(app, host, archive)) return kExitFailed;
    if (app.settings.present) {
        PrintSettings(app.settings);
        std::printf("\n");
    } else if (app.archiveFile->Tell() > 0) {
        std::printf("Settings: none\n\n");
    }

    std::printf("%-5s %2s %10s %10s %6s %4s  %-19s  %s\n", "METHOD", "LV", "ORIGINAL", "PACKED",
                "RATIO", "CRC", "TIME", "PATH");
    ScannedArchive scan = ScanEntries(app);
    uint64_t totalOriginal = 0, totalPacked = 0;
    for (const AheadJob& job : scan.jobs) {
        const EntryHeader& header = job.header;
        char crc[8] = "----";
        if (header.hasCrc) std::snprintf(crc, sizeof crc, "%04X", header.crc);
        std::printf("%-6s %2u %10u %10u %6s %4s  %-19s  %s\n", MethodText(header.method).c_str(),
                    header.level, header.originalSize, header.compressedSize,
                    RatioText(header.originalSize, header.compressedSize).c_str(), crc,
                    TimeText(header.modifiedTime).c_str(), ToUtf8(header.path.Text()).c_str());
        totalOriginal += header.originalSize;
        totalPacked += header.compressedSize;
    }
    size_t entries = scan.jobs.size();
    std::printf("%zu entr%s, %llu bytes, %llu packed\n", entries, entries == 1 ? "y" : "ies",
                static_cast<unsigned long long>(totalOriginal),
                static_cast<unsigned long long>(totalPacked));
    // Held back by the scan and shown after the listing.
    if (scan.unknownHeader) host.Message("Unknown header");
    if (scan.damaged) {
        host.Message("the archive is damaged after entry " + std::to_string(entries));
        return kExitFailed;
    }
    return kExitOk;
}

int TestCommand(const std::u16string& archive, unsigned threads) {
    SfxApp app;
    TerminalHost host(false);
    if (!Open(app, host, archive)) return kExitFailed;
    InterruptScope scope(app);
    BuildCrcTable();
    // The total is set before the scan; done grows by each entry's original size as it is tested.
    app.progress.total = SumOriginalSizes(app);
    ScannedArchive scan = ScanEntries(app);
    // Nothing is kept but each entry's CRC, so every entry may go ahead.
    AheadDecoder ahead(archive, scan.jobs, threads > 1 ? threads - 1 : 0, false, 0, 0, app);

    class Discard : public ByteSink {
    public:
        bool Put(const uint8_t*, uint32_t) override { return true; }
    } discard;
    Decoder* decoder = NewDecoder();
    unsigned tested = 0, failed = 0;
    for (size_t k = 0; k < scan.jobs.size() && ContinueRequested(app.progress); ++k) {
        AheadJob& job = scan.jobs[k];
        const EntryHeader& header = job.header;
        host.ShowEntryName(header.path.Text());
        const char* verdict = "ok";
        // kMethodLhd entries fall through both branches and stay "ok" without decoding.
        if (job.method < 0) {
            verdict = "skipped: unknown method";
        } else if (job.method != kMethodLhd) {
            EntryDataResult result;
            if (ahead.Take(k)) {
                result = job.result;
                // Only the result is needed, so the job is released at once.
                ahead.Release(k);
            } else {
                // The scan left the file past the last header, so each in-place decode seeks to
                // its own data first.
                app.archiveFile->Seek(job.dataStart, kSeekBegin);
                result = ExtractEntryDataTo(*decoder, app, discard, header.originalSize,
                                            header.compressedSize, header.path.Text(),
                                            static_cast<uint32_t>(job.method));
            }
            // An abort during the entry leaves its result unreliable, so no verdict is printed for
            // it.
            if (!ContinueRequested(app.progress)) break;
            if (result.dataEnded) {
                verdict = "damaged: data ends early";
                ++failed;
            } else if (header.hasCrc && result.crc != header.crc) {
                verdict = "CRC error";
                ++failed;
            } else if (!header.hasCrc) {
                verdict = "ok (no CRC stored)";
            }
        }
        host.ClearBar();
        std::printf("%-24s %s\n", verdict, ToUtf8(header.path.Text()).c_str());
        std::fflush(stdout);
        ++tested;
        app.progress.done += header.originalSize;
    }
    // Helpers are joined before the decoder goes and before the exit code is chosen.
    ahead.Stop();
    DeleteDecoder(decoder);
    // A Ctrl-C or abort outranks every other outcome.
    if (interrupted || !ContinueRequested(app.progress)) return kExitInterrupted;
    if (scan.unknownHeader) host.Message("Unknown header");
    std::printf("%u entr%s tested, %u failed\n", tested, tested == 1 ? "y" : "ies", failed);
    if (scan.damaged) {
        host.Message("the archive is damaged after entry " + std::to_string(tested));
        return kExitFailed;
    }
    return failed ? kExitFailed : kExitOk;
}

int ExtractCommand(const std::u16string& archive, const std::u16string& directory, bool verbose,
                   unsigned threads) {
    SfxApp app;
    TerminalHost host(verbose);
    if (!Open(app, host, archive)) return kExitFailed;
    WideString destination;
    if (directory.empty()) {
        PlatformCurrentDirectory(destination);
    } else {
        destination.Assign(reinterpret_cast<const WideChar*>(directory.c_str()));
    }
    // Helper threads open the archive again, after the destination has become
    // the current directory: they need its path from where we started.
    std::u16string archivePath = AbsolutePath(archive);
    if (!PrepareDestination(app, destination)) return kExitFailed;
    app.destination = destination;

    InterruptScope scope(app);
    RunParallelExtraction(app, archivePath, threads);
    // Ctrl-C exits as interrupted; any other abort counts as a failure.
    if (host.aborted()) {
        // As after the abort button: the file being written goes.
        if (!app.currentOutput.IsEmpty()) PlatformDeleteFile(app.currentOutput.Text());
        return interrupted ? kExitInterrupted : kExitFailed;
    }
    if (app.errorFlag) return kExitFailed;
    if (app.archiveDamaged) {
        host.Message("the archive is damaged; extraction stopped");
        return kExitFailed;
    }
    return kExitOk;
}

int BuildCommand(const std::u16string& output, const std::u16string& stubPath,
                 const std::u16string& archivePath, const BuildOptions& options) {
    TerminalHost host(false);
    std::string error;
    std::vector<uint8_t> block = EncodeSettingsBlock(options, error);
    if (block.empty()) {
        host.Message(error);
        return kExitUsage;
    }
    std::vector<uint8_t> stub, archive;
    if (!ReadWholeFile(stubPath, stub, error) || !ReadWholeFile(archivePath, archive, error)) {
        host.Message(error);
        return kExitFailed;
    }

    // Refuse what the stub could not extract, before anyone ships it.
    {
        SfxApp app;
        app.host = &host;
        OpenResult opened = OpenArchive(app, archivePath);
        // A self-extracting program is refused as input; only a plain archive goes into the image.
        if (!opened.ok || opened.kind != ArchiveKind::kPlain) {
            host.Message(ToUtf8(archivePath) + ": not a plain LHA archive");
            return kExitFailed;
        }
        ScannedArchive scan = ScanEntries(app);
        size_t entries = scan.jobs.size();
        // A damaged archive with no readable entry at all is refused outright.
        if (scan.damaged && entries == 0) {
            host.Message(ToUtf8(archivePath) + ": not a readable LHA archive");
            return kExitFailed;
        }
        // The program extracts what comes before a header it cannot read and
        // stops there, as at the end: worth saying, not worth refusing.
        if (scan.damaged) {
            host.Message("warning: " + ToUtf8(archivePath) + " cannot be read past entry " +
                         std::to_string(entries) + "; the program will extract those " +
                         std::to_string(entries) + " entries");
        }
    }

    std::vector<uint8_t> image = ComposeImage(stub, block, archive, error);
    if (image.empty()) {
        host.Message(error);
        return kExitFailed;
    }
    DiskFile out;
    out.Open(reinterpret_cast<const WideChar*>(output.c_str()), kOpenWriteCreate);
    // The image is written in one call, its size cast to 32 bits.
    if (!out.IsOpen() || !out.Write(image.data(), static_cast<uint32_t>(image.size()))) {
        WideString text;
        PlatformLastErrorText(text);
        host.Message(ToUtf8(output) + ": " + ToUtf8(text.Text()));
        return kExitFailed;
    }
    return kExitOk;
}
