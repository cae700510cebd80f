// Provisional: stored copy only, until the decode loop lands.
#include "decode/decoder.h"

#include <stdlib.h>
#include <string.h>

#include "app/sfx_app.h"
#include "archive/crc16.h"
#include "archive/disk_file.h"
#include "platform/platform.h"

const MethodInfo MethodTable[kMethodCount + 1] = {
    {"-lh0-", 0},  {"-lh1-", 12}, {"-lh2-", 13}, {"-lh3-", 13}, {"-lh4-", 12},
    {"-lh5-", 13}, {"-lh6-", 15}, {"-lh7-", 16}, {"-lzs-", 11}, {"-lz5-", 12},
    {"-lz4-", 0},  {"-lhd-", 0},  {nullptr, 0},
};

int FindMethodIndex(const uint8_t id[5]) {
    for (int i = 0; MethodTable[i].id; ++i) {
        if (memcmp(MethodTable[i].id, id, 5) == 0) return i;
    }
    return -1;
}

namespace {

EntryDataResult CopyStored(SfxApp& app, DiskFile& output, int32_t size) {
    EntryDataResult result = {0, false, 0};
    uint8_t chunk[2048];
    uint32_t copied = 0;
    while (size > 0) {
        int32_t n = size < 2049 ? size : 2048;
        if (app.archiveFile->Read(static_cast<uint32_t>(n), chunk) < n) break;
        if (!output.Write(chunk, static_cast<uint32_t>(n))) {
            result.writeFailed = true;
            result.writeError = PlatformLastErrorCode();
            break;
        }
        result.crc = UpdateCrc(result.crc, chunk, static_cast<uint32_t>(n));
        copied += static_cast<uint32_t>(n);
        size -= n;
        UpdateProgress(app.progress, app.host, copied);
        if (!ContinueRequested(app.progress)) break;
    }
    return result;
}

}  // namespace

EntryDataResult ExtractEntryData(SfxApp& app, DiskFile& output, int32_t originalSize,
                                 uint32_t compressedSize, const WideChar* name,
                                 uint32_t methodIndex) {
    (void)compressedSize;
    app.currentOutput.Assign(name);
    if (methodIndex == kMethodLh0 || methodIndex == kMethodLz4) {
        return CopyStored(app, output, originalSize);
    }
    EntryDataResult none = {0, false, 0};
    return none;
}
