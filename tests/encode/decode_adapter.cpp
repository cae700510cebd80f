#include "decode_adapter.h"

#include <string>

#include "app/host.h"
#include "app/sfx_app.h"
#include "archive/disk_file.h"
#include "decode/decoder.h"
#include "lha_fixtures.h"

namespace {

struct SilentHost : ExtractionHost {
    void ShowEntryName(const WideChar*) override {}
    void SetProgressPosition(uint32_t) override {}
    void ShowLastError() override {}
    void ShowWarning(const WideChar*) override {}
    void ShowError(const WideChar*, const WideChar*) override {}
    void ReportEnd(bool) override {}
};

struct VectorSink : ByteSink {
    std::vector<uint8_t> bytes;
    bool Put(const uint8_t* data, uint32_t count) override {
        bytes.insert(bytes.end(), data, data + count);
        return true;
    }
};

}  // namespace

std::vector<uint8_t> DecodeWithKivo(int windowBits, const std::vector<uint8_t>& compressed,
                                    uint64_t originalSize, bool* ok) {
    *ok = false;
    uint32_t method = windowBits == 13 ? kMethodLh5 : windowBits == 15 ? kMethodLh6 : kMethodLh7;
    if ((windowBits != 13 && windowBits != 15 && windowBits != 16) || originalSize > 0x7FFFFFFF ||
        compressed.size() > 0xFFFFFFFFu) {
        return {};
    }
    kivo_test::TempDir dir;
    std::string path = (dir / "stream.bin").string();
    kivo_test::WriteFileBytes(path, compressed);
    std::u16string widePath(path.begin(), path.end());

    SfxApp app;
    SilentHost host;
    app.host = &host;
    app.archiveFile = new DiskFile;
    app.archiveFile->Open(widePath.c_str(), kOpenReadExisting);
    if (!app.archiveFile->IsOpen()) return {};

    Decoder* decoder = NewDecoder();
    VectorSink sink;
    EntryDataResult r = ExtractEntryDataTo(*decoder, app, sink, static_cast<uint32_t>(originalSize),
                                           static_cast<uint32_t>(compressed.size()), u"out.bin", method);
    DeleteDecoder(decoder);
    *ok = !r.writeFailed && !r.notAvailable && !r.dataEnded && sink.bytes.size() == originalSize &&
          r.crc == kivo_test::Crc16Arc(sink.bytes);
    return sink.bytes;
}
