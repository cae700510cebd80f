// POSIX backend of the platform layer.
#include "base/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <langinfo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "base/wide_string.h"
#include "base/utf8_text.h"
#include "base/posix/iconv_name.h"

namespace {

// Treats the char16_t units as WideChar units and copies them in with their explicit count.
void AssignUnits(WideString& out, const std::u16string& units) {
    out.Assign(reinterpret_cast<const WideChar*>(units.c_str()),
               static_cast<uint32_t>(units.size()));
}

bool IsUtf8Name(const std::string& name) {
    std::string upper;
    // The check ignores case, so either UTF-8 spelling from nl_langinfo takes the Utf8ToUtf16 path
    // instead of iconv.
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return upper == "UTF-8" || upper == "UTF8";
}

// Converts through iconv one character at a time where needed, so that an
// undecodable byte becomes an escape unit and the rest still converts.
std::u16string ConvertWithIconv(iconv_t cd, const char* bytes, size_t count) {
    std::u16string out;
    char* in = const_cast<char*>(bytes);
    size_t inLeft = count;
    while (inLeft > 0) {
        char buffer[256];
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // Each call fills at most 256 bytes of UTF-16LE. E2BIG only means the chunk is full, and
        // the loop calls again with what is left.
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        int failure = rc == static_cast<size_t>(-1) ? errno : 0;
        size_t produced = sizeof buffer - outLeft;
        // Pairs of bytes are joined little-endian into units.
        for (size_t i = 0; i + 1 < produced; i += 2) {
            out += static_cast<char16_t>(static_cast<unsigned char>(buffer[i]) |
                                         (static_cast<unsigned char>(buffer[i + 1]) << 8));
        }
        // An invalid or incomplete sequence at *in becomes 0xDC00 plus that byte, a lone low
        // surrogate; for example, byte 0x81 becomes U+DC81. The byte is skipped and the
        // converter's shift state is reset before going on.
        if (failure == EILSEQ || failure == EINVAL) {
            out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else if (failure && failure != E2BIG) {
            break;
        }
    }
    return out;
}

}  // namespace

std::string IconvName(uint32_t codePage) {
    switch (codePage) {
    case kCodePageSystem: {
        const char* codeset = nl_langinfo(CODESET);
        // Uses the locale's character set, or ASCII under its iconv name when the locale gives
        // none.
        return codeset && *codeset ? codeset : "ANSI_X3.4-1968";
    }
    case kCodePageUtf8: return "UTF-8";
    case 20932:
    case 51932: return "EUC-JP";
    case 28591: return "ISO-8859-1";
    case 20127: return "ASCII";
    }
    // Other numbers map to iconv's CP names, for example 932 to CP932. Whether iconv knows the
    // name is only found out at iconv_open.
    return "CP" + std::to_string(codePage);
}

FileHandle PlatformOpenFile(const WideChar* path, FileOpenMode mode) {
    std::string bytes = PosixPathBytes(path);
    // Reading follows links. Writing uses O_NOFOLLOW, so a link as the last level fails instead of
    // being written through, and new files get 0666 less the umask.
    int fd = mode == kOpenReadExisting
                 ? open(bytes.c_str(), O_RDONLY | O_CLOEXEC)
                 : open(bytes.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return kInvalidFile;
    struct stat info;
    // open succeeds on a folder for reading, so a folder is refused here with EISDIR.
    if (mode == kOpenReadExisting && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return kInvalidFile;
    }
    return fd;
}

int32_t PlatformRead(FileHandle file, void* buffer, uint32_t count) {
    if (file == kInvalidFile || file == 0) return -1;
    // The count is clamped so the total fits the int32_t result. The loop runs until the count is
    // reached or the file ends, and retries reads interrupted by a signal. An error after some
    // bytes were read still returns -1.
    if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
    uint32_t done = 0;
    while (done < count) {
        ssize_t got = read(static_cast<int>(file), static_cast<char*>(buffer) + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

bool PlatformWrite(FileHandle file, const void* buffer, uint32_t count) {
    if (file == kInvalidFile || file == 0) return false;
    uint32_t done = 0;
    while (done < count) {
        ssize_t put = write(static_cast<int>(file), static_cast<const char*>(buffer) + done,
                            count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write of zero bytes is reported as a full disk, so callers see ENOSPC rather than an
        // unrelated errno.
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<uint32_t>(put);
    }
    return true;
}

int64_t PlatformSeek(FileHandle file, int64_t distance, SeekOrigin origin) {
    if (file == kInvalidFile || file == 0) return -1;
    off_t at = lseek(static_cast<int>(file), static_cast<off_t>(distance),
                     origin == kSeekBegin ? SEEK_SET : SEEK_CUR);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t PlatformFileSize(FileHandle file) {
    struct stat info;
    if (file == kInvalidFile || file == 0 || fstat(static_cast<int>(file), &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

void PlatformCloseFile(FileHandle file) {
    if (file != kInvalidFile && file != 0) close(static_cast<int>(file));
}

PathKind PlatformPathKind(const WideChar* path) {
    struct stat info;
    if (lstat(PosixPathBytes(path).c_str(), &info) != 0) return kPathMissing;
    if (S_ISLNK(info.st_mode)) return kPathLink;
    return S_ISDIR(info.st_mode) ? kPathFolder : kPathFile;
}

bool PlatformPathTooLong(const WideChar* path) {
    // Any path whose byte form is PATH_MAX bytes or longer fails at once with ENAMETOOLONG.
    if (PosixPathBytes(path).size() < PATH_MAX) return false;
    errno = ENAMETOOLONG;
    return true;
}

bool PlatformDeleteFile(const WideChar* path) {
    // Like DeleteFileW, never removes a folder: unlink refuses them.
    return unlink(PosixPathBytes(path).c_str()) == 0;
}

CreateFolderResult PlatformCreateFolder(const WideChar* path) {
    std::string bytes = PosixPathBytes(path);
    // The folder gets 0777 less the umask. Any existing entry of that name, file or folder, gives
    // EEXIST and so kFolderExists.
    if (mkdir(bytes.c_str(), 0777) == 0) return kFolderCreated;
    return errno == EEXIST ? kFolderExists : kFolderFailed;
}

bool PlatformFreeSpace(const WideChar* folder, uint64_t& bytes) {
    struct statvfs volume;
    if (statvfs(PosixPathBytes(folder).c_str(), &volume) != 0) return false;
    // f_bavail counts the blocks free to unprivileged processes, and f_frsize is the unit they are
    // counted in; f_bsize is used when f_frsize is 0.
    uint64_t blocks = static_cast<uint64_t>(volume.f_bavail);
    uint64_t unit = static_cast<uint64_t>(volume.f_frsize ? volume.f_frsize : volume.f_bsize);
    // No volume holds 2^64 bytes, but the product must not wrap if one says so.
    bytes = unit && blocks > ~static_cast<uint64_t>(0) / unit ? ~static_cast<uint64_t>(0) : blocks * unit;
    return true;
}

bool PlatformSetCurrentDirectory(const WideChar* path) {
    std::string bytes = PosixPathBytes(path);
    // An empty path is refused with ENOENT before chdir sees it.
    if (bytes.empty()) {
        errno = ENOENT;
        return false;
    }
    return chdir(bytes.c_str()) == 0;
}

void PlatformCurrentDirectory(WideString& out) {
    // getcwd with a null buffer allocates one large enough, which is freed below. The bytes are
    // read as UTF-8.
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) {
        out.Assign(u"");
        return;
    }
    AssignUnits(out, Utf8ToUtf16(cwd, strlen(cwd)));
    free(cwd);
}

void PlatformNotifyShell(ShellEvent, const WideChar*) {}

FolderHandle PlatformOpenFolder(const WideChar* path) {
    int fd = open(PosixPathBytes(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? kNoFolder : fd;
}

FolderHandle PlatformOpenFolderIn(FolderHandle parent, const WideChar* name, const WideChar*, bool create,
                                  FolderOpenResult& result) {
    std::string bytes = PosixPathBytes(name);
    int at = static_cast<int>(parent);
    bool made = false;
    // The loop goes round again at most once, after a mkdirat that succeeded or failed with
    // EEXIST, and then tries the open a second time. made turns a successful second open into
    // kFolderMade.
    for (int attempt = 0;; ++attempt) {
        int fd = openat(at, bytes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            result = made ? kFolderMade : kFolderOpened;
            return fd;
        }
        int failure = errno;
        // Only ENOENT on the first pass leads to making the level. A level that vanishes again
        // after being made therefore fails with ENOENT instead of looping.
        if (failure == ENOENT && create && attempt == 0) {
            if (mkdirat(at, bytes.c_str(), 0777) == 0) {
                made = true;
                continue;
            }
            // Someone else made it meanwhile: open theirs. Otherwise the
            // reason is making it (a read-only parent), not the missing name.
            if (errno == EEXIST) continue;
            failure = errno;
        }
        // A link refuses O_NOFOLLOW (ELOOP), a file O_DIRECTORY (ENOTDIR):
        // which one it is, as it is now.
        struct stat info;
        // When this look at the entry fails too, the error from openat is kept.
        if ((failure == ELOOP || failure == ENOTDIR) && fstatat(at, bytes.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            result = S_ISLNK(info.st_mode) ? kFolderIsLink : kFolderIsFile;
            // Both outcomes leave ENOTDIR as the error.
            errno = ENOTDIR;
            return kNoFolder;
        }
        result = kFolderOpenFailed;
        errno = failure;
        return kNoFolder;
    }
}

void PlatformCloseFolder(FolderHandle folder) {
    if (folder != kNoFolder) close(static_cast<int>(folder));
}

PathKind PlatformPathKindIn(FolderHandle parent, const WideChar* name, const WideChar*) {
    struct stat info;
    if (fstatat(static_cast<int>(parent), PosixPathBytes(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return kPathMissing;
    }
    if (S_ISLNK(info.st_mode)) return kPathLink;
    return S_ISDIR(info.st_mode) ? kPathFolder : kPathFile;
}

uint32_t PlatformRemoveIn(FolderHandle parent, const WideChar* name, const WideChar*) {
    // unlinkat without AT_REMOVEDIR refuses folders.
    return unlinkat(static_cast<int>(parent), PosixPathBytes(name).c_str(), 0) == 0 ? 0 : static_cast<uint32_t>(errno);
}

uint32_t PlatformRenameIn(FolderHandle parent, const WideChar* from, const WideChar*, const WideChar* to,
                          const WideChar*, bool replace) {
    int at = static_cast<int>(parent);
    std::string source = PosixPathBytes(from);
    std::string target = PosixPathBytes(to);
    // renameat replaces a file or link of the target name, and never follows it.
    if (replace) return renameat(at, source.c_str(), at, target.c_str()) == 0 ? 0 : static_cast<uint32_t>(errno);
    // RENAME_NOREPLACE makes the rename fail when anything already has the target name.
    if (renameat2(at, source.c_str(), at, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return static_cast<uint32_t>(errno);
    // File systems that cannot refuse to replace: a second name, which
    // cannot replace either, then the first one gone.
    if (linkat(at, source.c_str(), at, target.c_str(), 0) != 0) return static_cast<uint32_t>(errno);
    // The new name already stands, so a failure to remove the old one is not reported.
    unlinkat(at, source.c_str(), 0);
    return 0;
}

FileHandle PlatformCreateFileIn(FolderHandle parent, const WideChar* name, const WideChar*, uint32_t mode) {
    // Only the permission bits 0777 are kept, 0 gives 0666, and the umask applies afterwards.
    // O_EXCL with O_CREAT fails on any existing name, a link included.
    mode_t bits = mode ? static_cast<mode_t>(mode & 0777) : 0666;
    int fd = openat(static_cast<int>(parent), PosixPathBytes(name).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
    return fd < 0 ? kInvalidFile : fd;
}

bool PlatformSetFileTimeOf(FileHandle file, int64_t unixTime) {
    struct timespec times[2];
    // The access and modification times are both set to the given whole second.
    times[0].tv_sec = static_cast<time_t>(unixTime);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(static_cast<int>(file), times) == 0;
}

bool PlatformSetModeOf(FileHandle file, uint32_t mode) {
    return fchmod(static_cast<int>(file), static_cast<mode_t>(mode & 0777)) == 0;
}

bool PlatformFinishFolderIn(FolderHandle parent, const WideChar* name, const WideChar* path, int64_t unixTime,
                            uint32_t mode) {
    FolderOpenResult result;
    // The folder is opened without create and without following a link, so a level that has been
    // swapped for a link is not touched.
    FolderHandle folder = PlatformOpenFolderIn(parent, name, path, false, result);
    if (folder == kNoFolder) return false;
    bool ok = PlatformSetFileTimeOf(folder, unixTime);
    // The mode is still set when setting the time failed; the result is true only when both
    // succeed.
    if (mode) ok = PlatformSetModeOf(folder, mode) && ok;
    PlatformCloseFolder(folder);
    return ok;
}

void PlatformErrorText(uint32_t code, WideString& out) {
    // errno is saved and restored, so the caller's last error survives the lookup.
    int saved = errno;
    const char* text = strerror(static_cast<int>(code));
    AssignUnits(out, Utf8ToUtf16(text, strlen(text)));
    errno = saved;
}

uint32_t PlatformLastErrorCode() { return static_cast<uint32_t>(errno); }

void PlatformSetLastErrorCode(uint32_t code) { errno = static_cast<int>(code); }

bool PlatformCodePageAvailable(uint32_t codePage) {
    std::string name = IconvName(codePage);
    // UTF-8 is converted without iconv, so it counts as available whatever iconv supports.
    if (IsUtf8Name(name)) return true;
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

void PlatformNarrowToWide(const char* bytes, uint32_t count, uint32_t codePage, WideString& out) {
    // Most names are plain ASCII, which every code page used for names maps
    // to itself: no conversion machinery for those.
    uint32_t ascii = 0;
    while (ascii < count && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    // Bytes are copied unchanged as units only when every byte is below 0x80; a single higher byte
    // sends the whole string through the conversion below.
    if (ascii == count) {
        out.Resize(count + 1);
        for (uint32_t i = 0; i < count; ++i) out.text[i] = static_cast<WideChar>(bytes[i]);
        return;
    }
    std::string name = IconvName(codePage);
    if (IsUtf8Name(name)) {
        AssignUnits(out, Utf8ToUtf16(bytes, count));
        return;
    }
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Unknown charset: keep ASCII, escape the rest byte by byte.
        std::u16string units;
        for (uint32_t i = 0; i < count; ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            // For example, byte 0xE9 becomes U+DCE9, the same escape that ConvertWithIconv uses.
            units += static_cast<char16_t>(b < 0x80 ? b : 0xDC00 + b);
        }
        AssignUnits(out, units);
        return;
    }
    AssignUnits(out, ConvertWithIconv(cd, bytes, count));
    iconv_close(cd);
}


int32_t PlatformTimezoneSeconds() {
    // tzset fills the C runtime's timezone variable, in seconds west of UTC, from the current time
    // zone settings.
    tzset();
    return static_cast<int32_t>(timezone);
}

bool PlatformModulePath(WideString& out) {
    char buffer[4096];
    // readlink does not terminate the buffer, so the returned length is used. A longer path is cut
    // to the 4095 bytes that fit.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return false;
    AssignUnits(out, Utf8ToUtf16(buffer, static_cast<size_t>(length)));
    return true;
}

void PlatformSpecialFolderPath(int, WideString& out) { out.Assign(u""); }

// _exit ends the process without running atexit handlers or flushing stdio buffers.
void PlatformOutOfMemory() { _exit(12); }

void PlatformExit(int status) { _exit(status); }
