// The file object through which the archive is read and output is written.
#pragma once

#include "common/types.h"
#include "platform/platform.h"

class DiskFile {
public:
    FileHandle handle;
    int64_t size;  // size when opened; 0 when not open

    DiskFile() : handle(0), size(0), position_(0), readBuffer_(nullptr), readLength_(0), readNext_(0) {}
    ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    void Open(const WideChar* path, FileOpenMode mode);
    bool IsOpen() const { return handle != 0 && handle != kInvalidFile; }
    // Bytes read (fewer at the end), or -1 when not open or the read failed.
    int32_t Read(uint32_t count, void* buffer);
    int32_t ReadByte(void* buffer) { return Read(1, buffer); }
    // False when not open or not every byte could be written.
    bool Write(const void* buffer, uint32_t count);
    bool Seek(int64_t distance, SeekOrigin origin);
    // The form that reports the new position: -1 on failure.
    int64_t SeekTo(int64_t distance, SeekOrigin origin);
    // Current position, 0 when it cannot be had.
    int64_t Tell();
    int64_t Size();
    void Close();

private:
    void DropReadBuffer();

    // Headers and the settings block are read a few bytes at a time, and
    // archives hold thousands of entries: small reads come from a buffer, so
    // that each does not cost a system call. Large reads go straight through.
    int64_t position_;     // the system's file position: the end of the buffered bytes
    uint8_t* readBuffer_;  // made at the first small read
    uint32_t readLength_;  // bytes in readBuffer_
    uint32_t readNext_;    // the next of them to hand out
};
