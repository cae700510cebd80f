// Walking folders for kivosfx create. Apart from the rest of the backend so
// that programs that only extract link none of it.
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/platform.h"
#include "base/posix/iconv_name.h"
#include "base/utf8_text.h"
#include "base/wide_string.h"

// Resolves path from the current folder through kNoFolder and, like PlatformFileFactsIn, does not
// follow a link at the last name; a missing path gives true with kind kKindMissing.
bool PlatformFileFacts(const WideChar* path, FileFacts& facts) {
    return PlatformFileFactsIn(kNoFolder, path, path, facts);
}

bool PlatformStandardOutputFacts(FileFacts& facts) {
    // Starting from FileFacts{}, owner and mode keep those defaults, and size is set only for a
    // regular file, since st_size of a pipe or terminal is no file length.
    facts = FileFacts{};
    struct stat info;
    if (fstat(STDOUT_FILENO, &info) != 0) return false;
    facts.kind = S_ISREG(info.st_mode) ? kKindFile : S_ISDIR(info.st_mode) ? kKindFolder : kKindSpecial;
    if (facts.kind == kKindFile) facts.size = static_cast<uint64_t>(info.st_size);
    facts.modified = static_cast<int64_t>(info.st_mtime);
    facts.device = static_cast<uint64_t>(info.st_dev);
    facts.fileNumber = static_cast<uint64_t>(info.st_ino);
    return true;
}

// Looks up the account name for userId. On any failure, including no such user or an entry too big
// for the 16 KiB buffer (ERANGE), it returns false and name keeps its previous bytes.
bool PlatformUserName(uint32_t userId, ByteBuffer& name) {
    std::vector<char> buffer(16384);
    struct passwd entry, *found = nullptr;
    if (getpwuid_r(static_cast<uid_t>(userId), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    name.Release();
    name.AppendBytes(reinterpret_cast<const uint8_t*>(found->pw_name), static_cast<uint32_t>(strlen(found->pw_name)));
    return true;
}

// Same as PlatformUserName, for a group id.
bool PlatformGroupName(uint32_t groupId, ByteBuffer& name) {
    std::vector<char> buffer(16384);
    struct group entry, *found = nullptr;
    if (getgrgid_r(static_cast<gid_t>(groupId), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    name.Release();
    name.AppendBytes(reinterpret_cast<const uint8_t*>(found->gr_name), static_cast<uint32_t>(strlen(found->gr_name)));
    return true;
}

// Opens for reading the regular file a walk recorded in found, and only if it is still that file.
// same is cleared when a link now stands at the path, when the object is not a regular file, or
// when its device and inode differ from found's. Facts whose device and file number are both zero
// carry no identity, so then only the regular-file test applies.
FileHandle PlatformOpenFileAsFound(const WideChar* path, const FileFacts& found, bool& same) {
    same = true;
    // O_NONBLOCK keeps open from hanging when a FIFO has been put at the path; the S_ISREG test
    // below then turns it away.
    int fd = open(PosixPathBytes(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A link where the file was: O_NOFOLLOW refuses it.
        if (errno == ELOOP) same = false;
        return kInvalidFile;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        // errno is saved across close so the caller sees the fstat failure, not close's.
        int failure = errno;
        close(fd);
        errno = failure;
        return kInvalidFile;
    }
    bool known = found.device || found.fileNumber;
    if (!S_ISREG(info.st_mode) ||
        (known && (static_cast<uint64_t>(info.st_dev) != found.device ||
                   static_cast<uint64_t>(info.st_ino) != found.fileNumber))) {
        close(fd);
        same = false;
        return kInvalidFile;
    }
    // Opened without waiting, it is read as any file is.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

namespace {

// kNoFolder: the name is a path from the current folder.
int At(FolderHandle folder) { return folder == kNoFolder ? AT_FDCWD : static_cast<int>(folder); }

// Fills facts from a stat result. mode keeps the type bits and the permission, setuid, setgid and
// sticky bits, so a regular 0644 file gives 0100644; size is set only for regular files.
void FactsOf(const struct stat& info, FileFacts& facts) {
    facts = FileFacts{kKindMissing, 0, 0, 0, 0, 0, false, 0, 0};
    if (S_ISLNK(info.st_mode)) {
        facts.kind = kKindLink;
    } else if (S_ISDIR(info.st_mode)) {
        facts.kind = kKindFolder;
    } else if (S_ISREG(info.st_mode)) {
        facts.kind = kKindFile;
        facts.size = static_cast<uint64_t>(info.st_size);
    } else {
        facts.kind = kKindSpecial;
    }
    facts.modified = static_cast<int64_t>(info.st_mtime);
    facts.mode = static_cast<uint16_t>(info.st_mode & (S_IFMT | 07777));
    facts.hasOwner = true;
    facts.userId = static_cast<uint32_t>(info.st_uid);
    facts.groupId = static_cast<uint32_t>(info.st_gid);
    facts.device = static_cast<uint64_t>(info.st_dev);
    facts.fileNumber = static_cast<uint64_t>(info.st_ino);
}

}  // namespace

// Opens name under parent as a folder for walking. With O_DIRECTORY, O_NOFOLLOW makes a link at
// that name fail instead of entering its target. facts come from the opened descriptor, so they
// describe the very folder now held. The caller owns the returned descriptor.
FolderHandle PlatformOpenWalkFolder(FolderHandle parent, const WideChar* name, const WideChar*, FileFacts& facts) {
    int fd = openat(At(parent), PosixPathBytes(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return kNoFolder;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        int failure = errno;
        close(fd);
        errno = failure;
        return kNoFolder;
    }
    FactsOf(info, facts);
    return fd;
}

bool PlatformFileFactsIn(FolderHandle parent, const WideChar* name, const WideChar*, FileFacts& facts) {
    facts = FileFacts{kKindMissing, 0, 0, 0, 0, 0, false, 0, 0};
    struct stat info;
    if (fstatat(At(parent), PosixPathBytes(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing name, or a path through something that is not a folder, is an answer rather
        // than an error: true with kind kKindMissing. Other failures return false with errno set.
        return errno == ENOENT || errno == ENOTDIR;
    }
    FactsOf(info, facts);
    return true;
}

bool PlatformCanReadFileIn(FolderHandle parent, const WideChar* name, const WideChar*) {
    // With the effective ids, as open() checks; one call instead of open,
    // fstat and close.
    return faccessat(At(parent), PosixPathBytes(name).c_str(), R_OK, AT_EACCESS) == 0;
}

// Calls visit once for each entry except . and .., passing UTF-16 units that live only for that
// call. Names that are not valid UTF-8 arrive escaped, so PosixPathBytes gives back the same
// bytes.
bool PlatformListHeldFolder(FolderHandle held, const WideChar*, FolderVisitor visit, void* context) {
    // A descriptor of its own for the listing, which closedir takes back;
    // the folder's stays held.
    int fd = fcntl(static_cast<int>(held), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    DIR* folder = fdopendir(fd);
    if (!folder) {
        int failure = errno;
        close(fd);
        errno = failure;
        return false;
    }
    // The duplicate shares its read position with the held descriptor, so an earlier listing would
    // leave it at the end; rewinding starts each listing at the first entry.
    rewinddir(folder);
    for (;;) {
        // Cleared before each read, so a null return with errno still 0 marks the end and anything
        // else is a read error, which makes the result false.
        errno = 0;
        struct dirent* entry = readdir(folder);
        if (!entry) break;
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        std::u16string units = Utf8ToUtf16(name, strlen(name));
        visit(context, reinterpret_cast<const WideChar*>(units.c_str()), static_cast<uint32_t>(units.size()));
    }
    int failure = errno;
    closedir(folder);
    errno = failure;
    return failure == 0;
}

// Converts count UTF-16 units to the code page through iconv in 256-byte pieces; out gets the
// bytes only on full success and is left empty otherwise.
bool PlatformWideToNarrow(const WideChar* text, uint32_t count, uint32_t codePage, ByteBuffer& out) {
    out.Release();
    iconv_t cd = iconv_open(IconvName(codePage).c_str(), "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = reinterpret_cast<char*>(const_cast<WideChar*>(text));
    size_t inLeft = static_cast<size_t>(count) * 2;
    std::string bytes;
    bool ok = true;
    while (inLeft > 0) {
        char buffer[256];
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        bytes.append(buffer, sizeof buffer - outLeft);
        // E2BIG only means the piece is full: the bytes so far were kept, and the loop goes on
        // from where iconv stopped.
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
        // glibc counts irreversible conversions in rc: a look-alike is no form.
        if (rc != static_cast<size_t>(-1) && rc > 0) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (ok) out.AppendBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    return ok;
}
