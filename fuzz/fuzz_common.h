// What the fuzz targets share: the input turned into a file the engine can
// open (the engine reads archives only through files), a host that shows
// nothing, and an application object standing on that file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extract/host.h"
#include "extract/settings.h"
#include "base/disk_file.h"

namespace kivo_fuzz {

struct QuietHost : ExtractionHost {
    void ShowEntryName(const WideChar*) override {}
    void SetProgressPosition(uint32_t) override {}
    void ShowLastError() override {}
    void ShowWarning(const WideChar*) override {}
    void ShowError(const WideChar*, const WideChar*) override {}
    void ReportEnd(bool) override {}
};

// Removes the scratch files when the fuzzer ends, so that runs leave no
// litter in /dev/shm.
struct ScratchFiles {
    std::vector<std::string> paths;
    ~ScratchFiles() {
        for (const std::string& path : paths) unlink(path.c_str());
    }
};

// A file of this process under /dev/shm (or $TMPDIR), rewritten per input.
inline std::string ScratchPath(const char* what) {
    static ScratchFiles made;
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string path = std::string(dir) + "/kivo-fuzz-" + std::to_string(getpid()) + "-" + what;
    bool known = false;
    for (const std::string& p : made.paths) known = known || p == path;
    if (!known) made.paths.push_back(path);
    return path;
}

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline void WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

inline std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) abort();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

// CRC-16/ARC one bit at a time, independent of the engine's tables.
inline uint16_t BitwiseCrc16(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// An application object whose archive file holds `data`.
struct ArchiveApp {
    QuietHost host;
    SfxApp app;
    ArchiveApp(const uint8_t* data, size_t size) {
        std::string path = ScratchPath("archive");
        WriteWhole(path, data, size);
        app.host = &host;
        app.archiveFile = new DiskFile;
        app.archiveFile->Open(Wide(path).c_str(), kOpenReadExisting);
        if (!app.archiveFile->IsOpen()) abort();
    }
};

}  // namespace kivo_fuzz
