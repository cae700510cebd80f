/*
 * Wraps the platform file calls for one handle, giving -1, false or 0 when the file is not open
 * instead of calling with a bad handle. Open always closes any earlier handle first.
 */
#include "archive/disk_file.h"

void DiskFile::Open(const WideChar* path, FileOpenMode mode) {
    Close();
    handle = PlatformOpenFile(path, mode);
    size = 0;
    if (IsOpen()) {
        int64_t bytes = PlatformFileSize(handle);
        // A failed size query is kept as 0 rather than a negative size.
        size = bytes < 0 ? 0 : bytes;
    }
}

int32_t DiskFile::Read(uint32_t count, void* buffer) {
    if (!IsOpen()) return -1;
    return PlatformRead(handle, buffer, count);
}

bool DiskFile::Write(const void* buffer, uint32_t count) {
    if (!IsOpen()) return false;
    return PlatformWrite(handle, buffer, count);
}

bool DiskFile::Seek(int64_t distance, SeekOrigin origin) {
    if (!IsOpen()) return false;
    return PlatformSeek(handle, distance, origin) >= 0;
}

int64_t DiskFile::SeekTo(int64_t distance, SeekOrigin origin) {
    if (!IsOpen()) return -1;
    return PlatformSeek(handle, distance, origin);
}

int64_t DiskFile::Tell() {
    int64_t at = PlatformSeek(handle, 0, kSeekCurrent);
    return at < 0 ? 0 : at;
}

int64_t DiskFile::Size() {
    if (!IsOpen()) return 0;
    int64_t bytes = PlatformFileSize(handle);
    return bytes < 0 ? 0 : bytes;
}

void DiskFile::Close() {
    if (IsOpen()) PlatformCloseFile(handle);
    // Resetting to 0 makes IsOpen false, so a second Close does nothing.
    handle = 0;
}
