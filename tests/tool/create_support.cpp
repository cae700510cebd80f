#include "create_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "create_report.h"
#include "terminal.h"

namespace create_test {

void SetTime(const fs::path& path, int64_t unixTime) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(unixTime);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set the time of " + path.string());
    }
}

void MakeTree(const fs::path& root, const std::vector<TreeItem>& items) {
    fs::create_directories(root);
    for (const TreeItem& item : items) {
        if (!item.path.empty() && item.path.back() == '/') {
            fs::create_directories(root / item.path);
        } else {
            kivo_test::WriteFileBytes(root / item.path, item.data);
        }
    }
    // Deepest first: setting a file's time does not touch its folder's.
    for (auto it = items.rbegin(); it != items.rend(); ++it) SetTime(root / it->path, it->time);
}

Created CreateInMemory(const CreateOptions& options) {
    Created out;
    FILE* messages = tmpfile();
    if (!messages) throw std::runtime_error("tmpfile failed");
    {
        Terminal terminal(messages);
        MemorySink sink;
        CancelToken cancel;
        out.summary = CreateArchiveReported(options, sink, terminal, cancel);
        out.archive = std::move(sink.bytes);
    }
    std::fflush(messages);
    std::rewind(messages);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, messages)) > 0) out.messages.append(buffer, got);
    std::fclose(messages);
    return out;
}

namespace {

uint64_t Le(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

std::string Utf16ToUtf8(const Bytes& data) {
    std::string out;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        uint32_t unit = data[i] | (data[i + 1] << 8);
        if (unit == 0xFFFF) unit = '/';
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < data.size()) {
            uint32_t low = data[i + 2] | (data[i + 3] << 8);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | (unit >> 6));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (unit >> 18));
            out += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

}  // namespace

const Extension* ParsedEntry::Find(uint8_t type) const {
    for (const Extension& e : extensions) {
        if (e.type == type) return &e;
    }
    return nullptr;
}

std::string ParsedEntry::Utf8Path() const {
    std::string directory, name;
    if (const Extension* e = Find(0x45)) {
        directory = Utf16ToUtf8(e->data);
    } else if (const Extension* e = Find(0x02)) {
        for (uint8_t b : e->data) directory += b == 0xFF ? '/' : static_cast<char>(b);
    }
    if (const Extension* e = Find(0x44)) {
        name = Utf16ToUtf8(e->data);
    } else if (const Extension* e = Find(0x01)) {
        name.assign(e->data.begin(), e->data.end());
    }
    return directory + name;
}

std::vector<ParsedEntry> ParseArchive(const Bytes& a) {
    std::vector<ParsedEntry> entries;
    size_t at = 0;
    while (true) {
        if (at >= a.size()) {
            ADD_FAILURE() << "no end-of-archive byte";
            break;
        }
        if (a[at] == 0) {
            EXPECT_EQ(at + 1, a.size()) << "bytes after the end-of-archive byte";
            break;
        }
        if (at + 26 > a.size()) {
            ADD_FAILURE() << "header cut short at " << at;
            break;
        }
        ParsedEntry e;
        const uint8_t* h = a.data() + at;
        size_t size = Le(h, 2);
        e.method.assign(h + 2, h + 7);
        e.compressedSize = Le(h + 7, 4);
        e.originalSize = Le(h + 11, 4);
        e.time = static_cast<uint32_t>(Le(h + 15, 4));
        e.attribute = h[19];
        e.level = h[20];
        e.crc = static_cast<uint16_t>(Le(h + 21, 2));
        e.osId = h[23];
        if (at + size > a.size() || size < 26) {
            ADD_FAILURE() << "header size " << size << " at " << at;
            break;
        }
        size_t x = 24;
        size_t crcAt = 0;
        while (true) {
            size_t next = Le(h + x, 2);
            if (next == 0) break;
            if (x + next > size) {
                ADD_FAILURE() << "extension past the header at " << at;
                return entries;
            }
            Extension ext;
            ext.type = h[x + 2];
            ext.data.assign(h + x + 3, h + x + next);
            if (ext.type == 0x00) crcAt = at + x + 3;
            if (ext.type == 0x42 && ext.data.size() == 16) {
                e.compressedSize = Le(ext.data.data(), 8);
                e.originalSize = Le(ext.data.data() + 8, 8);
            }
            e.extensions.push_back(ext);
            x += next;
        }
        if (crcAt) {
            Bytes header(a.begin() + at, a.begin() + at + size);
            uint16_t stored = static_cast<uint16_t>(Le(&header[crcAt - at], 2));
            header[crcAt - at] = header[crcAt - at + 1] = 0;
            e.headerCrcOk = kivo_test::Crc16Arc(header) == stored;
        }
        at += size;
        if (at + e.compressedSize > a.size()) {
            ADD_FAILURE() << "data past the end";
            break;
        }
        e.data.assign(a.begin() + at, a.begin() + at + e.compressedSize);
        at += e.compressedSize;
        entries.push_back(std::move(e));
    }
    return entries;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output, const std::string& workDir) {
    return kivo_test::RunCommand(argv, output, workDir);
}

std::string ToShiftJis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = &out[0];
    size_t outLeft = out.size();
    size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc != 0) return "";
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace create_test
