// One entry of the archive writer: read, compressed in memory or in
// segments on the pool's threads, its header built and written (in front
// of data in memory, before and after two passes, or once, put right
// behind the stream when the output can go back).
#include "create/writer_core.h"

#include "base/memory_sink.h"
#include "base/platform.h"
#include "create/create_names.h"
#include "lha/header_writer.h"
#include "lha/method.h"

namespace writer_core {

const Crc16& SharedCrc() {
    static const Crc16* crc = [] {
        Crc16* built = new Crc16;
        BuildCrc16(*built, FastCrcRoutine());
        return built;
    }();
    return *crc;
}

// The header of an entry; false when the name is too long for one.
bool BuildHeader(const WriterEntry& entry, const uint8_t method[5], uint64_t compressed, uint64_t original,
                 uint16_t crc, std::vector<uint8_t>& out) {
    EncodedName name = EncodeEntryName(entry.name);
    HeaderFields f{};
    for (int i = 0; i < 5; ++i) f.method[i] = method[i];
    f.compressedSize = compressed;
    f.originalSize = original;
    f.unixTime = entry.time;
    f.crc = crc;
    f.osId = kWriterOsId;
    // Level 2 keeps this byte at 0x20 for folders too: bsdtar takes a first
    // header with anything else there for no LHA archive at all.
    f.attribute = 0x20;
    f.name = name.name.data();
    f.nameLength = static_cast<uint32_t>(name.name.size());
    f.directory = name.directory.data();
    f.directoryLength = static_cast<uint32_t>(name.directory.size());
    f.wideName = reinterpret_cast<const uint16_t*>(name.wideName.data());
    f.wideNameUnits = static_cast<uint32_t>(name.wideName.size());
    f.wideDirectory = reinterpret_cast<const uint16_t*>(name.wideDirectory.data());
    f.wideDirectoryUnits = static_cast<uint32_t>(name.wideDirectory.size());
    f.codePage = name.codePage;
    f.unixMode = entry.mode;
    f.hasIds = entry.hasIds;
    f.userId = entry.userId;
    f.groupId = entry.groupId;
    f.userName = reinterpret_cast<const uint8_t*>(entry.userName.data());
    f.userNameLength = static_cast<uint32_t>(entry.userName.size());
    f.groupName = reinterpret_cast<const uint8_t*>(entry.groupName.data());
    f.groupNameLength = static_cast<uint32_t>(entry.groupName.size());
    uint32_t size = Level2HeaderSize(f);
    if (size == 0) return false;
    out.resize(size);
    return WriteLevel2Header(f, out.data(), size) == size;
}

void Writer::Compress(size_t index, const WriterEntry& entry, LhEncoder* encoder, Job& job) {
    uint32_t openError = 0;
    std::unique_ptr<EntryData> data = opener_.Open(index, openError);
    if (!data) {
        job.failure = openError ? WriterFailure::kCannotOpen : WriterFailure::kReplaced;
        job.systemError = openError;
        return;
    }
    if (entry.size > settings_.inMemoryLimit) {
        job.large = true;
        // Read once in its turn, straight into the output: nothing to do
        // ahead of it but the open, which has said it is there.
        if (settings_.rewriter && entry.size < (1ull << 32)) {
            job.once = true;
            return;
        }
        MeasureLarge(index, *data, entry.size, encoder, job);
        return;
    }
    // Read it whole (never past the limit: a file that grew that much is no
    // longer the one that was planned).
    std::vector<uint8_t> original(static_cast<size_t>(entry.size) + 1);
    size_t have = 0;
    for (;;) {
        if (have == original.size()) {
            if (original.size() > settings_.inMemoryLimit) {
                job.failure = WriterFailure::kGrew;
                return;
            }
            original.resize(std::min<size_t>(original.size() * 2 + 1, settings_.inMemoryLimit + 1));
        }
        uint32_t want = static_cast<uint32_t>(std::min<size_t>(original.size() - have, 1u << 30));
        int32_t got = data->Read(original.data() + have, want);
        if (got < 0) {
            job.failure = WriterFailure::kReadFailed;
            job.systemError = data->ReadError();
            return;
        }
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    original.resize(have);
    job.originalSize = have;
    job.crc = UpdateCrc(SharedCrc(), 0, original.data(), original.size());
    job.stored = true;
    if (settings_.windowBits && have > 0) {
        MemorySource source(original.data(), original.size());
        MemorySink packed;
        LhEncodeResult r = EncodeLh(*encoder, source, packed, EncodeSettings(have), &cancel_);
        if (r.status == LhEncodeStatus::kCancelled) {
            job.cancelled = true;
            return;
        }
        if (r.status == LhEncodeStatus::kOk && packed.bytes.size() < have) {
            job.stored = false;
            job.data = std::move(packed.bytes);
        }
    }
    if (job.stored) job.data = std::move(original);
    job.compressedSize = job.data.size();
}

// The first pass over a large entry: its CRC, its size, and what the
// encoder makes of it, without keeping the bytes.
void Writer::MeasureLarge(size_t index, EntryData& data, uint64_t expected, LhEncoder* encoder, Job& job) {
    CrcSource source(data);
    PassProgress progress(progress_, index, 1);
    job.stored = true;
    if (settings_.windowBits) {
        CountingSink counter;
        LhEncodeResult r = EncodeLarge(source, counter, encoder, expected, &progress);
        switch (r.status) {
        case LhEncodeStatus::kOk:
            job.stored = false;
            job.compressedSize = counter.bytes();
            break;
        case LhEncodeStatus::kDidNotShrink:
            break;
        case LhEncodeStatus::kCancelled:
            job.cancelled = true;
            return;
        case LhEncodeStatus::kReadFailed:
            job.failure = WriterFailure::kReadFailed;
            job.systemError = data.ReadError();
            return;
        default:
            job.failure = WriterFailure::kEncoderFailed;
            return;
        }
    }
    // The encoder stops reading once the entry cannot shrink: the CRC and
    // size still need every byte.
    if (!source.Drain(progress)) {
        job.failure = WriterFailure::kReadFailed;
        job.systemError = data.ReadError();
        return;
    }
    job.originalSize = source.bytes;
    job.crc = source.crc;
    progress.InputDone(source.bytes);
    if (!job.stored && job.compressedSize >= job.originalSize) job.stored = true;
    if (job.stored) job.compressedSize = job.originalSize;
}

bool Writer::Put(const std::vector<uint8_t>& bytes, WriterResult& result) {
    if (bytes.empty() || output_.Put(bytes.data(), static_cast<uint32_t>(bytes.size()))) return true;
    WriteFailed(result, output_.Error());
    return false;
}

bool Writer::WriteEntry(size_t index, const WriterEntry& entry, Job& job, WriterResult& result) {
    if (job.once) return WriteLargeOnce(index, entry, job, result);
    std::vector<uint8_t> header;
    uint8_t method[5];
    const Method* row = entry.folder  ? EncodableMethod(kMethodDirectory, 0)
                        : job.stored ? EncodableMethod(kMethodStored, 0)
                                     : EncodableMethod(kMethodDecoded, settings_.windowBits);
    MethodId(*row, method);
    if (!BuildHeader(entry, method, job.compressedSize, job.originalSize, job.crc, header)) {
        Fail(result, index, WriterFailure::kNameTooLong);
        return false;
    }
    if (!Put(header, result)) return false;
    if (job.large) return WriteLarge(index, job, result);
    return Put(job.data, result);
}

// The second pass: the same bytes again, now into the archive. A file that
// changed in between would no longer match its header.
bool Writer::WriteLarge(size_t index, Job& job, WriterResult& result) {
    uint32_t openError = 0;
    std::unique_ptr<EntryData> data = opener_.Open(index, openError);
    if (!data) {
        Fail(result, index, openError ? WriterFailure::kCannotOpen : WriterFailure::kReplaced, openError);
        return false;
    }
    CrcSource source(*data);
    PassProgress progress(progress_, index, 2);
    uint64_t before = output_.bytes;
    if (!job.stored) {
        if (!writerEncoder_ && !pool_) {
            writerEncoder_.reset(NewLhEncoder());
            if (!writerEncoder_) PlatformOutOfMemory();
        }
        LhEncodeResult r = EncodeLarge(source, output_, writerEncoder_.get(), ~0ull, &progress);
        switch (r.status) {
        case LhEncodeStatus::kOk:
            break;
        case LhEncodeStatus::kCancelled:
            result.cancelled = true;
            return false;
        case LhEncodeStatus::kReadFailed:
            Fail(result, index, WriterFailure::kReadFailed, data->ReadError());
            return false;
        case LhEncodeStatus::kWriteFailed:
            WriteFailed(result, r.error);
            return false;
        default:
            Fail(result, index, WriterFailure::kEncoderFailed);
            return false;
        }
    } else if (!CopyStored(index, *data, source, job.originalSize, progress, result)) {
        return false;
    }
    if (source.bytes != job.originalSize || source.crc != job.crc ||
        output_.bytes - before != job.compressedSize) {
        Fail(result, index, WriterFailure::kChanged);
        return false;
    }
    return true;
}

bool Writer::CopyStored(size_t index, EntryData& data, CrcSource& source, uint64_t size, LhEncodeListener& progress,
                        WriterResult& result) {
    std::vector<uint8_t> buffer(256 * 1024);
    uint64_t left = size;
    while (left > 0) {
        if (cancel_.Cancelled()) {
            result.cancelled = true;
            return false;
        }
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, buffer.size()));
        int32_t got = source.Read(buffer.data(), want);
        if (got < 0) {
            Fail(result, index, WriterFailure::kReadFailed, data.ReadError());
            return false;
        }
        if (got == 0) break;
        left -= static_cast<uint64_t>(got);
        if (source.bytes % kLhProgressStep < static_cast<uint64_t>(got) || left == 0) progress.InputDone(source.bytes);
        if (!output_.Put(buffer.data(), static_cast<uint32_t>(got))) {
            WriteFailed(result, output_.Error());
            return false;
        }
    }
    // One byte more than planned means it changed: the caller compares
    // the count, which the read adds to.
    if (left == 0) {
        uint8_t extra;
        source.Read(&extra, 1);
    }
    return true;
}

bool Writer::MoveOutputTo(uint64_t at, WriterResult& result) {
    if (!output_.Flush()) {
        WriteFailed(result, output_.Error());
        return false;
    }
    if (!settings_.rewriter->MoveTo(at)) {
        WriteFailed(result, PlatformLastErrorCode());
        return false;
    }
    output_.bytes = at;
    return true;
}

namespace {

// Keeps only what never reaches `limit` bytes: past it the encoder gives
// up, and the stored bytes that then take the place of its stream must
// cover all it wrote.
class CappedSink final : public ByteSink {
public:
    CappedSink(ByteSink& inner, uint64_t limit) : inner_(inner), left_(limit) {}
    bool Put(const uint8_t* bytes, uint32_t count) override {
        uint32_t passed = static_cast<uint32_t>(std::min<uint64_t>(count, left_));
        left_ -= passed;
        return passed == 0 || inner_.Put(bytes, passed);
    }
    uint32_t Error() const override { return inner_.Error(); }

private:
    ByteSink& inner_;
    uint64_t left_;
};

}  // namespace

// One pass over a large entry: the header with the planned size in both
// size fields and no CRC, the stream, and the header again with what came
// out, in the same room (the sizes' form depends on them being below 4
// GiB, which they stay). When the stream would not be smaller, the bytes
// go in as they are over it: it has not passed their size.
bool Writer::WriteLargeOnce(size_t index, const WriterEntry& entry, Job& job, WriterResult& result) {
    uint32_t openError = 0;
    std::unique_ptr<EntryData> data = opener_.Open(index, openError);
    if (!data) {
        Fail(result, index, openError ? WriterFailure::kCannotOpen : WriterFailure::kReplaced, openError);
        return false;
    }
    const uint64_t planned = entry.size;
    uint8_t method[5];
    MethodId(*EncodableMethod(kMethodDecoded, settings_.windowBits), method);
    std::vector<uint8_t> header;
    if (!BuildHeader(entry, method, planned, planned, 0, header)) {
        Fail(result, index, WriterFailure::kNameTooLong);
        return false;
    }
    uint64_t headerAt = output_.bytes;
    if (!Put(header, result)) return false;
    uint64_t dataAt = output_.bytes;
    CrcSource source(*data);
    PassProgress progress(progress_, index, 0);
    if (!writerEncoder_ && !pool_) {
        writerEncoder_.reset(NewLhEncoder());
        if (!writerEncoder_) PlatformOutOfMemory();
    }
    CappedSink capped(output_, planned);
    LhEncodeResult r = EncodeLarge(source, capped, writerEncoder_.get(), planned, &progress);
    bool stored = false;
    switch (r.status) {
    case LhEncodeStatus::kOk:
        // Not smaller, or not the size planned (the stored copy then finds
        // it changed).
        if (output_.bytes - dataAt >= source.bytes || source.bytes != planned) stored = true;
        break;
    case LhEncodeStatus::kDidNotShrink:
        stored = true;
        break;
    case LhEncodeStatus::kCancelled:
        result.cancelled = true;
        return false;
    case LhEncodeStatus::kReadFailed:
        Fail(result, index, WriterFailure::kReadFailed, data->ReadError());
        return false;
    case LhEncodeStatus::kWriteFailed:
        WriteFailed(result, r.error);
        return false;
    default:
        Fail(result, index, WriterFailure::kEncoderFailed);
        return false;
    }
    job.originalSize = source.bytes;
    job.crc = source.crc;
    if (stored) {
        // From the start again, over the stream.
        data = opener_.Open(index, openError);
        if (!data) {
            Fail(result, index, openError ? WriterFailure::kCannotOpen : WriterFailure::kReplaced, openError);
            return false;
        }
        if (!MoveOutputTo(dataAt, result)) return false;
        CrcSource again(*data);
        if (!CopyStored(index, *data, again, planned, progress, result)) return false;
        job.originalSize = again.bytes;
        job.crc = again.crc;
        // The header's room was made for the planned size.
        if (again.bytes != planned) {
            Fail(result, index, WriterFailure::kChanged);
            return false;
        }
        MethodId(*EncodableMethod(kMethodStored, 0), method);
    }
    job.compressedSize = output_.bytes - dataAt;
    uint64_t end = output_.bytes;
    std::vector<uint8_t> final;
    if (!BuildHeader(entry, method, job.compressedSize, job.originalSize, job.crc, final) ||
        final.size() != header.size()) {
        Fail(result, index, WriterFailure::kChanged);
        return false;
    }
    if (!MoveOutputTo(headerAt, result) || !Put(final, result) || !MoveOutputTo(end, result)) return false;
    progress.InputDone(job.originalSize);
    return true;
}

}  // namespace writer_core
