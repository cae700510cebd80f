// Turns LHA archives into seed inputs for the decoder fuzzers: each entry's
// compressed data behind a method selector byte and its original size, in the
// folder of its decoder family.
//
//   make_seeds OUTDIR ARCHIVE...
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "lha/header.h"
#include "lha/decoder.h"
#include "fuzz_common.h"

namespace {

// Family folder and selector byte of a method index (see CMakeLists.txt).
bool FamilyOf(int method, std::string* family, uint8_t* selector) {
    switch (method) {
        case kMethodLh4: case kMethodLh5: case kMethodLh6: case kMethodLh7:
            *family = "static_huffman";
            *selector = static_cast<uint8_t>(method - kMethodLh4);
            return true;
        case kMethodLh3: *family = "lh3"; *selector = 0; return true;
        case kMethodLh1: case kMethodLh2:
            *family = "adaptive";
            *selector = static_cast<uint8_t>(method - kMethodLh1);
            return true;
        case kMethodLzs: case kMethodLz5:
            *family = "lzss";
            *selector = static_cast<uint8_t>(method - kMethodLzs);
            return true;
        default: return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: make_seeds OUTDIR ARCHIVE...\n");
        return 2;
    }
    std::string out = argv[1];
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        kivo_fuzz::QuietHost host;
        SfxApp app;
        app.host = &host;
        app.archiveFile = new DiskFile;
        app.archiveFile->Open(kivo_fuzz::Wide(argv[i]).c_str(), kOpenReadExisting);
        if (!app.archiveFile->IsOpen()) continue;
        EntryHeader header;
        for (int n = 0; ReadEntryHeader(app, header); ++n) {
            int64_t start = app.archiveFile->Tell();
            std::string family;
            uint8_t selector = 0;
            int method = FindMethodIndex(header.method);
            if (FamilyOf(method, &family, &selector) && header.originalSize <= 0xFFFF &&
                header.compressedSize < (1u << 20)) {
                std::vector<uint8_t> seed = {selector, static_cast<uint8_t>(header.originalSize),
                                             static_cast<uint8_t>(header.originalSize >> 8),
                                             static_cast<uint8_t>(header.originalSize >> 16)};
                seed.resize(4 + header.compressedSize);
                app.archiveFile->Read(header.compressedSize, seed.data() + 4);
                std::string dir = out + "/" + family;
                mkdir(out.c_str(), 0777);
                mkdir(dir.c_str(), 0777);
                std::string name = dir + "/seed-" + std::to_string(i) + "-" + std::to_string(n);
                kivo_fuzz::WriteWhole(name, seed.data(), seed.size());
                ++written;
            }
            app.archiveFile->Seek(start + static_cast<int64_t>(header.compressedSize), kSeekBegin);
        }
    }
    printf("%d seeds written to %s\n", written, out.c_str());
    return 0;
}
