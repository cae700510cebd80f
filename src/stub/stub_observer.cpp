// The worker thread and what it tells the person in front of the screen.
// Everything here runs on the worker: it only sends or posts to the window
// and shows message boxes that the window owns.
#include "stub/stub_app.h"  // windows.h before the other system headers

#include <commctrl.h>
#include <shlobj.h>

#include "base/platform.h"
#include "extract/paths.h"
#include "extract/progress.h"
#include "lha/decoder.h"
#include "stub/resources/resource.h"
#include "stub/stub_texts.h"

namespace {

// The message for each way an entry can fail that the user can act on;
// damaged data and names no cleaning could make safe read alike.
struct OutcomeText {
    EntryOutcome outcome;
    int text;
};

const OutcomeText kOutcomeTexts[] = {
    {EntryOutcome::kBlockedByFolder, IDS_FOLDER_CLASH}, {EntryOutcome::kBlockedByFile, IDS_FILE_CLASH},
    {EntryOutcome::kThroughLink, IDS_THROUGH_LINK},     {EntryOutcome::kReservedName, IDS_RESERVED_NAME},
    {EntryOutcome::kUnsupportedMethod, IDS_UNSUPPORTED},
};

// How often the window may show a new name: about 30 times a second.
const DWORD kNameInterval = 33;
// While a name waits, how many bytes may go by before the time is looked at again.
const uint64_t kNameBytes = 64 << 10;

class StubObserver final : public ExtractionObserver {
public:
    explicit StubObserver(StubApp& app) : app_(app), shownAt_(0), pending_(false) {}

    void EntryStarting(const EntryHeader& header, const WideString&) override {
        if (app_.silent) return;
        // On many small files a name per entry would cost more than the
        // files themselves: a name comes at most every kNameInterval, the
        // one held back meanwhile as soon as its time has come (during a
        // large entry, from Progress) or when the run ends.
        unshown_ = header.path;
        pending_ = true;
        ShowIfDue();
    }

    // When the run has ended: the last entry's name is the last one shown.
    void ShowLastName() {
        if (pending_) Show(unshown_);
    }

    uint64_t Progress(uint64_t done, uint64_t total) override {
        // The bar's range is 0 to 100: it is told only when the percentage changes.
        uint32_t position = PercentPosition(done, total);
        if (position != app_.shownPosition && !app_.silent) {
            app_.shownPosition = position;
            SendMessageW(app_.progressBar, PBM_SETPOS, position, 0);
        }
        uint64_t next = NextPercentChange(done, total);
        // A name still held back asks to be called again soon.
        if (pending_ && !ShowIfDue() && done + kNameBytes < next) next = done + kNameBytes;
        return next;
    }

    void FolderMade(const WideChar* path) override { app_.made.Add(path); }

    void EntryEnded(const EntryHeader& header, const WideString& path, const EntryResult& result) override {
        // Whatever became of it: a file made whole or in part is this run's.
        if (result.made) app_.made.Add(path.Text());
        if (result.outcome == EntryOutcome::kOk) {
            const WideString& runFile = app_.settings.runFile;
            if (!runFile.IsEmpty() && SamePlace(path.Text(), runFile.Text())) {
                app_.runFileExtracted = true;
            }
            return;
        }
        if (!IsFailure(result.outcome)) return;
        app_.failed = true;
        if (app_.silent || result.outcome == EntryOutcome::kCancelled) return;
        if (result.outcome == EntryOutcome::kCreateFailed || result.outcome == EntryOutcome::kWriteFailed) {
            ShowSystemError(app_, app_.mainWindow, result.systemError);
            return;
        }
        // A name Windows reserves is said as such, since the archive may be
        // whole and only its names at fault.
        int text = IDS_CORRUPT;
        for (const OutcomeText& t : kOutcomeTexts) {
            if (t.outcome == result.outcome) text = t.text;
        }
        WideChar method[sizeof header.method + 1] = {};
        for (uint32_t i = 0; i < sizeof header.method; ++i) {
            uint8_t byte = header.method[i];
            method[i] = static_cast<WideChar>(byte < 0x80 ? byte : u'?');
        }
        const DWORD_PTR values[] = {reinterpret_cast<DWORD_PTR>(path.Text()), reinterpret_cast<DWORD_PTR>(method)};
        Say(app_, app_.mainWindow, text, MB_ICONEXCLAMATION, values);
    }

private:
    bool ShowIfDue() {
        DWORD now = GetTickCount();
        if (now - shownAt_ < kNameInterval) return false;
        shownAt_ = now;
        pending_ = false;
        Show(unshown_);
        return true;
    }

    // Sent, not posted: the path lives only until this call returns.
    void Show(const WideString& path) {
        SendMessageW(app_.mainWindow, WM_SFX_FILE, 0, reinterpret_cast<LPARAM>(path.Text()));
    }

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
    DWORD shownAt_;       // when a name was last shown
    bool pending_;        // the latest entry's name has not been shown
    WideString unshown_;  // the latest entry's name
};

}  // namespace

void ShowSystemError(const StubApp& app, HWND owner, DWORD code) {
    WideString text;
    PlatformErrorText(code, text);
    MessageBoxW(owner, Wide(text), Wide(app.Title()), MB_OK | MB_ICONEXCLAMATION);
}

void ShowLastError(const StubApp& app) { ShowSystemError(app, nullptr, GetLastError()); }

DWORD WINAPI ExtractionWorker(void* parameter) {
    StubApp& app = *static_cast<StubApp*>(parameter);
    Decoder* decoder = NewDecoder(UpdateCrcSlicing);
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
    observer.ShowLastName();
    // Explorer is told once, not per file: a folder it shows changed (the
    // destination), or one it shows gained a folder (the destination's
    // parent, when the destination was made for this run).
    SHChangeNotify(app.madeDestination ? SHCNE_MKDIR : SHCNE_UPDATEDIR, SHCNF_PATHW, Wide(app.extractTo),
                   nullptr);
    if (summary.end == ArchiveEnd::kDamaged) {
        app.failed = true;
        Say(app, app.mainWindow, IDS_UNKNOWN_HEADER, MB_ICONERROR);
    }
    // Chosen at the moment of posting: an abort after the last entry still
    // means no shortcuts and no run step.
    PostMessageW(app.mainWindow, app.cancel.Cancelled() ? WM_SFX_ABORTED : WM_SFX_FINISHED, 0, 0);
    return 0;
}
