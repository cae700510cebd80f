// The worker thread and what it tells the person in front of the screen.
// Everything here runs on the worker: it only sends or posts to the window
// and shows message boxes that the window owns.
#include "stub/stub_app.h"  // windows.h before the other system headers

#include <commctrl.h>

#include "base/platform.h"
#include "extract/paths.h"
#include "extract/progress.h"
#include "lha/decoder.h"
#include "stub/stub_texts.h"

namespace {

struct OutcomeText {
    EntryOutcome outcome;
    const WideChar* before;  // then the path
    const WideChar* after;
};

const OutcomeText kOutcomeTexts[] = {
    {EntryOutcome::kBlockedByFolder, u"", kTextFolderClash},
    {EntryOutcome::kBlockedByFile, u"", kTextFileClash},
    {EntryOutcome::kThroughLink, u"", kTextThroughLink},
    {EntryOutcome::kUnsupportedMethod, kTextCorruptBefore, kTextUnsupportedAfter},
};

class StubObserver final : public ExtractionObserver {
public:
    explicit StubObserver(StubApp& app) : app_(app) {}

    void EntryStarting(const EntryHeader& header, const WideString&) override {
        // Sent, not posted: the path lives only until this call returns.
        SendMessageW(app_.mainWindow, WM_SFX_FILE, 0, reinterpret_cast<LPARAM>(header.path.Text()));
    }

    uint64_t Progress(uint64_t done, uint64_t total) override {
        uint32_t position = PercentPosition(done, total);
        if (position != app_.shownPosition) {
            app_.shownPosition = position;
            SendMessageW(app_.progressBar, PBM_SETPOS, position, 0);
        }
        return NextPercentChange(done, total);
    }

    void EntryEnded(const EntryHeader& header, const WideString& path, const EntryResult& result) override {
        if (result.outcome == EntryOutcome::kOk) {
            const WideString& runFile = app_.settings.runFile;
            if (!runFile.IsEmpty() && SamePlace(path.Text(), runFile.Text())) {
                app_.runFileExtracted = true;
            }
            // Explorer windows open on the destination show the new entry.
            WideString full = JoinPath(app_.extractTo, path);
            ReplaceSeparators(full, kBackslash);
            PlatformNotifyShell(kShellCreated, full.Text());
            return;
        }
        if (!IsFailure(result.outcome)) return;
        app_.failed = true;
        if (app_.silent || result.outcome == EntryOutcome::kCancelled) return;
        if (result.outcome == EntryOutcome::kCreateFailed || result.outcome == EntryOutcome::kWriteFailed) {
            ShowSystemError(result.systemError, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // Damaged data and names no cleaning could make safe read alike.
        const WideChar* before = kTextCorruptBefore;
        const WideChar* after = kTextCorruptAfter;
        for (const OutcomeText& t : kOutcomeTexts) {
            if (t.outcome == result.outcome) {
                before = t.before;
                after = t.after;
            }
        }
        WideString text(before);
        text.Append(path);
        text.Append(after);
        if (result.outcome == EntryOutcome::kUnsupportedMethod) {
            for (uint8_t byte : header.method) text.Append(static_cast<WideChar>(byte < 0x80 ? byte : u'?'));
        }
        MessageBoxW(app_.mainWindow, Wide(text), nullptr, MB_ICONEXCLAMATION);
    }

private:
    // Whether two relative paths name the same file: either separator, and
    // letters of either case (ASCII ones: the run file is named as the
    // entry is, give or take the case of a drive-style habit).
    static bool SamePlace(const WideChar* a, const WideChar* b) {
        for (;; ++a, ++b) {
            WideChar x = *a, y = *b;
            if (x >= u'a' && x <= u'z') x = static_cast<WideChar>(x - 32);
            if (y >= u'a' && y <= u'z') y = static_cast<WideChar>(y - 32);
            if (x != y && !(IsSeparator(x) && IsSeparator(y))) return false;
            if (!x) return true;
        }
    }

    StubApp& app_;
};

}  // namespace

void ShowSystemError(DWORD code, UINT style) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                   LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    MessageBoxW(nullptr, text ? text : L"", nullptr, style);
    if (text) LocalFree(text);
}

void ShowLastError() { ShowSystemError(GetLastError(), MB_OK | MB_ICONEXCLAMATION); }

DWORD WINAPI ExtractionWorker(void* parameter) {
    StubApp& app = *static_cast<StubApp*>(parameter);
    Decoder* decoder = NewDecoder(nullptr);
    if (!decoder) PlatformExit(12);
    FileSource source(app.archiveFile);
    ExtractionOptions options;
    options.destination = app.extractTo;
    options.timezoneSeconds = PlatformTimezoneSeconds();
    // Narrow names in the system's code page unless the archive names its
    // own: the options' zero rules.
    StubObserver observer(app);
    ExtractionSummary summary = ExtractArchive(source, options, observer, app.cancel, *decoder, nullptr);
    DeleteDecoder(decoder);
    if (summary.end == ArchiveEnd::kDamaged) {
        app.failed = true;
        if (!app.silent) {
            MessageBoxW(app.mainWindow, Wide(kTextUnknownHeader), Wide(kDefaultTitle), MB_ICONERROR);
        }
    }
    // Chosen at the moment of posting: an abort after the last entry still
    // means no shortcuts and no run step.
    PostMessageW(app.mainWindow, app.cancel.Cancelled() ? WM_SFX_ABORTED : WM_SFX_FINISHED, 0, 0);
    return 0;
}
