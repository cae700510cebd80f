// The entries of an archive as the engine's header reader sees them, for
// tests that feed compressed data to the decoders directly.
#pragma once

#include <string>
#include <vector>

#include "extract/host.h"
#include "extract/settings.h"
#include "base/disk_file.h"
#include "lha/header.h"
#include "lha/decoder.h"
#include "lha_fixtures.h"

namespace kivo_decode_test {

using kivo_test::Bytes;

// One entry of an archive: what its header says and its compressed data.
struct ArchiveEntry {
    int method;  // index in MethodTable, -1 when unknown
    uint32_t originalSize;
    uint16_t crc;
    bool hasCrc;
    Bytes data;
};

inline std::vector<ArchiveEntry> ArchiveEntries(const Bytes& archive) {
    struct QuietHost : ExtractionHost {
        void ShowEntryName(const WideChar*) override {}
        void SetProgressPosition(uint32_t) override {}
        void ShowLastError() override {}
        void ShowWarning(const WideChar*) override {}
        void ShowError(const WideChar*, const WideChar*) override {}
        void ReportEnd(bool) override {}
    } host;
    kivo_test::TempDir dir;
    kivo_test::WriteFileBytes(dir / "a.lzh", archive);
    std::string path = (dir / "a.lzh").string();
    std::u16string wide(path.begin(), path.end());
    SfxApp app;
    app.host = &host;
    app.archiveFile = new DiskFile;
    app.archiveFile->Open(wide.c_str(), kOpenReadExisting);
    std::vector<ArchiveEntry> entries;
    EntryHeader header;
    while (ReadEntryHeader(app, header)) {
        ArchiveEntry e;
        e.method = FindMethodIndex(header.method);
        e.originalSize = header.originalSize;
        e.crc = header.crc;
        e.hasCrc = header.hasCrc != 0;
        e.data.resize(header.compressedSize);
        if (!e.data.empty()) app.archiveFile->Read(header.compressedSize, e.data.data());
        entries.push_back(e);
    }
    return entries;
}

}  // namespace kivo_decode_test
