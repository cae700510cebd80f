/*
 * Implements DiskFile, which serves small reads from a buffer on top of the platform calls.
 * position_ follows the system's file position, which is the end of the buffered bytes. Tell
 * therefore subtracts what is still unread in the buffer, and SeekTo can move within the buffer
 * without a system call. Writes, seeks outside the buffer and Close drop the buffer, and failed
 * reads and writes ask the system for its position again.
 */
#include "base/disk_file.h"

#include <stdlib.h>
#include <string.h>

namespace {

const uint32_t kReadBufferSize = 16384;

}  // namespace

DiskFile::~DiskFile() {
    Close();
    // Close only clears the buffer counts; the buffer memory itself is freed here alone.
    free(readBuffer_);
}

void DiskFile::Open(const WideChar* path, FileOpenMode mode) {
    Close();
    handle = PlatformOpenFile(path, mode);
    size = 0;
    // A file opened for writing starts empty: its size is known.
    if (IsOpen() && mode == kOpenReadExisting) {
        int64_t bytes = PlatformFileSize(handle);
        // A failed size query leaves size at 0.
        size = bytes < 0 ? 0 : bytes;
    }
}

void DiskFile::DropReadBuffer() {
    readLength_ = 0;
    readNext_ = 0;
}

int32_t DiskFile::Read(uint32_t count, void* buffer) {
    if (!IsOpen()) return -1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // Bytes left in the buffer are handed out first; when they cover the whole request, no system
    // call is made.
    uint32_t buffered = readLength_ - readNext_;
    if (buffered) {
        done = count < buffered ? count : buffered;
        memcpy(out, readBuffer_ + readNext_, done);
        readNext_ += done;
        if (done == count) return static_cast<int32_t>(done);
    }
    DropReadBuffer();
    uint32_t rest = count - done;
    // Reads of at least half the buffer size (8192 bytes) bypass the buffer, as do all reads when
    // it could not be allocated. For example, with 4 bytes buffered and 10 asked for, the 4 are
    // copied, the other 6 come from a fresh 16384-byte fill, and readNext_ ends at 6.
    if (rest < kReadBufferSize / 2 && !readBuffer_) readBuffer_ = static_cast<uint8_t*>(malloc(kReadBufferSize));
    if (rest >= kReadBufferSize / 2 || !readBuffer_) {
        int32_t got = PlatformRead(handle, out + done, rest);
        if (got < 0) {
            // After a failed read, how far the system moved is unknown, so the position is asked
            // for again. Bytes already copied from the buffer are still reported as read.
            position_ = PlatformSeek(handle, 0, kSeekCurrent);
            return done ? static_cast<int32_t>(done) : -1;
        }
        position_ += got;
        return static_cast<int32_t>(done) + got;
    }
    int32_t got = PlatformRead(handle, readBuffer_, kReadBufferSize);
    if (got < 0) {
        position_ = PlatformSeek(handle, 0, kSeekCurrent);
        return done ? static_cast<int32_t>(done) : -1;
    }
    position_ += got;
    readLength_ = static_cast<uint32_t>(got);
    // Near the end of the file the fill may be shorter than the request, and then fewer bytes are
    // returned.
    uint32_t n = rest < readLength_ ? rest : readLength_;
    memcpy(out + done, readBuffer_, n);
    readNext_ = n;
    return static_cast<int32_t>(done + n);
}

bool DiskFile::Write(const void* buffer, uint32_t count) {
    if (!IsOpen()) return false;
    DropReadBuffer();
    if (!PlatformWrite(handle, buffer, count)) {
        position_ = PlatformSeek(handle, 0, kSeekCurrent);
        return false;
    }
    position_ += count;
    return true;
}

int64_t DiskFile::SeekTo(int64_t distance, SeekOrigin origin) {
    if (!IsOpen()) return -1;
    // A relative target is computed from the logical position, not from position_.
    int64_t target = origin == kSeekBegin ? distance : Tell() + distance;
    // Within the buffered bytes a seek moves in the buffer alone.
    int64_t bufferStart = position_ - readLength_;
    // A target equal to position_ is allowed: readNext_ becomes readLength_, leaving nothing
    // unread in the buffer.
    if (readLength_ && target >= bufferStart && target <= position_) {
        readNext_ = static_cast<uint32_t>(target - bufferStart);
        return target;
    }
    DropReadBuffer();
    int64_t at = PlatformSeek(handle, target, kSeekBegin);
    // On failure position_ keeps its old value, even though the buffer has already been dropped.
    if (at >= 0) position_ = at;
    return at;
}

bool DiskFile::Seek(int64_t distance, SeekOrigin origin) { return SeekTo(distance, origin) >= 0; }

int64_t DiskFile::Tell() {
    if (!IsOpen()) return 0;
    return position_ - static_cast<int64_t>(readLength_ - readNext_);
}

int64_t DiskFile::Size() {
    if (!IsOpen()) return 0;
    // Asks the system each time, unlike the size field, which is fixed at Open.
    int64_t bytes = PlatformFileSize(handle);
    return bytes < 0 ? 0 : bytes;
}

void DiskFile::Close() {
    if (IsOpen()) PlatformCloseFile(handle);
    handle = 0;
    position_ = 0;
    DropReadBuffer();
}
