// Opening test bytes as the engine's archive file.
#pragma once

#include <filesystem>
#include <string>

#include "extract/settings.h"
#include "base/disk_file.h"
#include "lha_fixtures.h"
#include "recording_host.h"

inline std::u16string WidePath(const std::filesystem::path& path) {
    std::string bytes = path.string();
    return std::u16string(bytes.begin(), bytes.end());  // test paths are ASCII
}

// An SfxApp reading `bytes` from a temporary file, positioned at `offset`.
struct AppOnBytes {
    kivo_test::TempDir dir;
    SfxApp app;
    RecordingHost host;

    explicit AppOnBytes(const kivo_test::Bytes& bytes, int64_t offset = 0) {
        std::filesystem::path file = dir / "archive.bin";
        kivo_test::WriteFileBytes(file, bytes);
        app.host = &host;
        app.archiveFile = new DiskFile;
        app.archiveFile->Open(WidePath(file).c_str(), kOpenReadExisting);
        app.archiveFile->Seek(offset, kSeekBegin);
    }
};
