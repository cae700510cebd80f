// The file object through which the archive is read and output is written.
#pragma once

#include "base/byte_io.h"
#include "base/platform.h"
#include "base/types.h"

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

// A DiskFile read as a byte source. The file stays the caller's.
class FileSource final : public RandomAccessSource {
public:
    explicit FileSource(DiskFile& file) : file_(file) {}
    int32_t Read(uint8_t* into, uint32_t count) override { return file_.Read(count, into); }
    uint64_t Position() override { return static_cast<uint64_t>(file_.Tell()); }
    // As it was when opened: an archive does not grow while it is read.
    uint64_t Size() override { return static_cast<uint64_t>(file_.size); }
    bool SeekTo(uint64_t position) override {
        return file_.SeekTo(static_cast<int64_t>(position), kSeekBegin) == static_cast<int64_t>(position);
    }
    DiskFile& file() { return file_; }

private:
    DiskFile& file_;
};

// A DiskFile written as a byte sink; a failed write keeps the system's code.
class FileSink final : public ByteSink {
public:
    explicit FileSink(DiskFile& file) : file_(file), error_(0) {}
    bool Put(const uint8_t* bytes, uint32_t count) override {
        if (file_.Write(bytes, count)) return true;
        error_ = PlatformLastErrorCode();
        return false;
    }
    uint32_t Error() const override { return error_; }

private:
    DiskFile& file_;
    uint32_t error_;
};
