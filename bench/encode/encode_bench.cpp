// encode_bench: compresses every file named on standard input (one path a
// line) with our LHA encoder, each file as one independent entry, on THREADS
// threads, each thread with its own encoder. Prints the total input and
// compressed sizes, the wall time and the process's peak resident memory.
//
//   find DIR -type f | sort | encode_bench METHOD EFFORT THREADS [ARCHIVE]
//
// METHOD is -lh5-, -lh6- or -lh7-. With ARCHIVE, also writes the entries as a
// level-2 LHA archive (entries that do not shrink are stored as -lh0-), so
// that other LHA programs can check the streams. SEGMENT_BYTES=N in the
// environment codes the files in segments of N bytes instead of the
// encoder's default (4294967295: a file below 4 GiB as one segment, the
// stream the encoder wrote before it had segments).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lha/encode/lh_encoder.h"

namespace {

class FileSource : public ByteSource {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    int32_t Read(uint8_t* into, uint32_t count) override {
        for (;;) {
            ssize_t n = read(fd_, into, count);
            if (n >= 0) return static_cast<int32_t>(n);
            if (errno != EINTR) return -1;
        }
    }

private:
    int fd_;
};

class CollectSink : public ByteSink {
public:
    explicit CollectSink(std::vector<uint8_t>* keep) : keep_(keep) {}
    bool Put(const uint8_t* bytes, uint32_t count) override {
        if (keep_) keep_->insert(keep_->end(), bytes, bytes + count);
        return true;
    }

private:
    std::vector<uint8_t>* keep_;
};

struct Entry {
    std::string path;
    uint64_t inputBytes = 0;
    uint64_t outputBytes = 0;
    bool stored = false;
    std::vector<uint8_t> packed;  // only when writing an archive
};

uint16_t Crc16(const std::vector<uint8_t>& data) {
    static uint16_t table[256];
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < 256; i++) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; k++) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    uint16_t crc = 0;
    for (uint8_t b : data) crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ b) & 0xFF]);
    return crc;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    fclose(f);
    return data;
}

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A level-2 header: the name as one 0x01 extension, the path's folders
// folded into it with '/' replaced by the LHA separator 0xFF in 0x02.
std::vector<uint8_t> Header(const std::string& name, const char* method, uint32_t packed,
                            uint32_t original, uint16_t crc) {
    std::string dir, file = name;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        dir = name.substr(0, slash + 1);
        file = name.substr(slash + 1);
        for (char& c : dir)
            if (c == '/') c = static_cast<char>(0xFF);
    }
    std::vector<uint8_t> h;
    Put16(h, 0);  // header size, filled below
    h.insert(h.end(), method, method + 5);
    Put32(h, packed);
    Put32(h, original);
    Put32(h, 1000000000);
    h.push_back(0x20);
    h.push_back(2);
    Put16(h, crc);
    h.push_back('U');
    // Header CRC (0x00) first: bsdtar refuses level-2 headers without one.
    Put16(h, 5);
    h.push_back(0x00);
    size_t crcAt = h.size();
    Put16(h, 0);
    Put16(h, static_cast<uint32_t>(3 + file.size()));
    h.push_back(0x01);
    h.insert(h.end(), file.begin(), file.end());
    if (!dir.empty()) {
        Put16(h, static_cast<uint32_t>(3 + dir.size()));
        h.push_back(0x02);
        h.insert(h.end(), dir.begin(), dir.end());
    }
    Put16(h, 0);
    h[0] = static_cast<uint8_t>(h.size());
    h[1] = static_cast<uint8_t>(h.size() >> 8);
    uint16_t headerCrc = Crc16(h);
    h[crcAt] = static_cast<uint8_t>(headerCrc);
    h[crcAt + 1] = static_cast<uint8_t>(headerCrc >> 8);
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: encode_bench METHOD EFFORT THREADS [ARCHIVE] < list of files\n");
        return 2;
    }
    std::string method = argv[1];
    LhEncodeSettings settings;
    settings.windowBits = method == "-lh5-" ? 13 : method == "-lh6-" ? 15 : method == "-lh7-" ? 16 : 0;
    settings.effort = static_cast<uint8_t>(atoi(argv[2]));
    if (const char* segment = getenv("SEGMENT_BYTES")) settings.segmentBytes = static_cast<uint32_t>(strtoul(segment, nullptr, 10));
    int threads = atoi(argv[3]);
    const char* archive = argc > 4 ? argv[4] : nullptr;
    if (settings.windowBits == 0 || threads < 1) {
        fprintf(stderr, "encode_bench: bad method or thread count\n");
        return 2;
    }

    std::vector<Entry> entries;
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        size_t n = strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
        if (n > 0) entries.emplace_back().path = line;
    }

    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&]() {
            LhEncoder* encoder = NewLhEncoder();
            if (!encoder) {
                failed = true;
                return;
            }
            for (size_t i; (i = next++) < entries.size();) {
                Entry& entry = entries[i];
                int fd = open(entry.path.c_str(), O_RDONLY);
                if (fd < 0) {
                    failed = true;
                    continue;
                }
                FileSource source(fd);
                CollectSink sink(archive ? &entry.packed : nullptr);
                LhEncodeResult r = EncodeLh(*encoder, source, sink, settings, nullptr);
                close(fd);
                entry.inputBytes = r.inputBytes;
                entry.outputBytes = r.outputBytes;
                if (r.status != LhEncodeStatus::kOk) {
                    fprintf(stderr, "%s: status %d\n", entry.path.c_str(), static_cast<int>(r.status));
                    failed = true;
                }
            }
            DeleteLhEncoder(encoder);
        });
    }
    for (auto& th : pool) th.join();
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double seconds = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;

    // archived: what an archive holds for the data, the stream or, where
    // that is no smaller, the file itself (stored).
    uint64_t in = 0, out = 0, archived = 0;
    for (const Entry& entry : entries) {
        in += entry.inputBytes;
        out += entry.outputBytes;
        archived += std::min(entry.inputBytes, entry.outputBytes);
    }
    // Each file's sizes, for per_file.py.
    if (getenv("PERFILE")) {
        for (const Entry& entry : entries) {
            fprintf(stderr, "F %s %llu %llu\n", entry.path.c_str(), static_cast<unsigned long long>(entry.inputBytes),
                    static_cast<unsigned long long>(entry.outputBytes));
        }
    }
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    LhEncoder* probe = NewLhEncoder();
    unsigned long long encoderBytes = probe ? EncoderMemoryBytes(*probe) : 0;
    DeleteLhEncoder(probe);
    printf("kivo %s effort=%d threads=%d files=%zu input=%llu output=%llu archived=%llu seconds=%.3f "
           "peak_rss_kib=%ld encoder_kib=%llu\n",
           method.c_str(), settings.effort, threads, entries.size(), static_cast<unsigned long long>(in),
           static_cast<unsigned long long>(out), static_cast<unsigned long long>(archived), seconds,
           usage.ru_maxrss, encoderBytes / 1024);

    if (archive) {
        FILE* f = fopen(archive, "wb");
        if (!f) return 1;
        for (Entry& entry : entries) {
            std::vector<uint8_t> original = ReadAll(entry.path);
            std::string name = entry.path;
            while (!name.empty() && name[0] == '/') name.erase(0, 1);
            bool store = entry.packed.size() >= original.size();
            const std::vector<uint8_t>& data = store ? original : entry.packed;
            std::vector<uint8_t> h = Header(name, store ? "-lh0-" : method.c_str(),
                                            static_cast<uint32_t>(data.size()),
                                            static_cast<uint32_t>(original.size()), Crc16(original));
            fwrite(h.data(), 1, h.size(), f);
            fwrite(data.data(), 1, data.size(), f);
        }
        fputc(0, f);
        fclose(f);
    }
    return failed ? 1 : 0;
}
