/*
 * Copies the entry's compressed bytes, followed by any trailing bytes, into an archive file in a
 * temporary directory, opens it as the SfxApp's archive and runs ExtractEntryData into a real
 * output file. A recording host keeps every progress position shown, and the options can set the
 * starting progress, request an abort when a chosen position is shown, or send the output to
 * /dev/full. Afterwards RunEntry checks whether app.currentOutput named the output file and reads
 * back what was written.
 */
#include "decode_harness.h"

#include <stdexcept>

#include "extract/host.h"
#include "extract/settings.h"
#include "base/disk_file.h"
#include "lha_fixtures.h"

namespace kivo_decode_test {

namespace {

// Each char becomes one char16_t unchanged, which keeps ASCII paths intact.
std::u16string Wide(const std::string& path) { return std::u16string(path.begin(), path.end()); }

struct ProgressHost : ExtractionHost {
    std::vector<uint32_t> positions;
    std::function<void(uint32_t)> onProgress;
    void ShowEntryName(const WideChar*) override {}
    // The position is stored before the hook runs, so a hook that requests an abort still leaves
    // its position in positions.
    void SetProgressPosition(uint32_t position) override {
        positions.push_back(position);
        if (onProgress) onProgress(position);
    }
    void ShowLastError() override {}
    void ShowWarning(const WideChar*) override {}
    void ShowError(const WideChar*, const WideChar*) override {}
    void ReportEnd(bool) override {}
};

}  // namespace

uint16_t Crc16(const Bytes& bytes) { return kivo_test::Crc16Arc(bytes); }

EntryRun RunEntry(uint32_t methodIndex, const Bytes& compressed, uint32_t originalSize,
                  const EntryOptions& options) {
    kivo_test::TempDir dir;
    Bytes archiveBytes = compressed;
    // Only compressed.size() is passed on as the compressed size, so the trailing bytes lie past
    // the entry's end in the file.
    archiveBytes.insert(archiveBytes.end(), options.trailing.begin(), options.trailing.end());
    kivo_test::WriteFileBytes(dir / "archive.lzh", archiveBytes);

    SfxApp app;
    ProgressHost host;
    app.host = &host;
    app.archiveFile = new DiskFile;
    app.archiveFile->Open(Wide((dir / "archive.lzh").string()).c_str(), kOpenReadExisting);
    if (!app.archiveFile->IsOpen()) throw std::runtime_error("cannot open the test archive");
    app.progress.total = options.progressTotal;
    app.progress.done = options.progressDone;
    if (options.abortAtPosition >= 0) {
        // Captures app and options by reference; that holds because ExtractEntryData runs and
        // returns within this call.
        host.onProgress = [&](uint32_t position) {
            if (position == static_cast<uint32_t>(options.abortAtPosition)) RequestAbort(app.progress);
        };
    }

    std::string outPath = options.failingOutput ? "/dev/full" : (dir / "out.bin").string();
    std::u16string outName = Wide(outPath);
    EntryRun run;
    {
        DiskFile output;
        output.Open(outName.c_str(), kOpenWriteCreate);
        if (!output.IsOpen()) throw std::runtime_error("cannot create " + outPath);
        run.result = ExtractEntryData(app, output, static_cast<int32_t>(originalSize),
                                      static_cast<uint32_t>(compressed.size()), outName.c_str(),
                                      methodIndex);
    }
    run.currentOutputSet = app.currentOutput.IsSet() &&
                           std::u16string(app.currentOutput.Text()) == outName;
    run.positions = host.positions;
    // A failing output has nothing to read back, so output stays empty.
    if (!options.failingOutput) run.output = kivo_test::ReadFileBytes(dir / "out.bin");
    return run;
}

}  // namespace kivo_decode_test
