// What the commands share: opening the archive a user named, Ctrl-C, the
// system's words for the last error, and paths.
#pragma once

#include <string>
#include <vector>

#include "base/disk_file.h"
#include "extract/archive_file.h"
#include "lha/header.h"
#include "lha/method.h"
#include "terminal.h"

// An archive the user named, opened and located.
struct OpenArchive {
    DiskFile file;
    FileSource source{file};
    ArchiveLocation where;
};

// Opens and locates; false (with the reason said) when the file cannot be
// read or holds no LHA archive.
bool OpenNamedArchive(OpenArchive& archive, const std::u16string& path, Terminal& terminal);
// The exit status after OpenNamedArchive said no: Ctrl-C's, or a failure's.
int OpenFailedStatus();

// Reads the first `limit` bytes of a file the user named (all of it when
// shorter) and tells its whole size; false, with the reason said, when it is
// a folder (`kind` says what was expected instead) or cannot be read.
bool ReadNamedFile(const std::u16string& path, const char* kind, uint64_t limit, std::vector<uint8_t>& bytes,
                   uint64_t& size, Terminal& terminal);

// Ctrl-C sets the token while the scope lasts.
class InterruptScope {
public:
    explicit InterruptScope(CancelToken& token);
    ~InterruptScope();
};
// Whether Ctrl-C came since the program started.
bool Interrupted();

// The system's description of the calling thread's last error.
std::string LastErrorText();
// The system's description of an error code.
std::string SystemErrorText(uint32_t code);

// The path made absolute against the current directory.
std::u16string AbsolutePath(const std::u16string& path);
// The path as it may be shown in a message.
std::string Shown(const std::u16string& path);
inline const WideChar* Wide(const std::u16string& text) { return reinterpret_cast<const WideChar*>(text.c_str()); }

// Standard output as a sink, in binary mode (`cat`, `create -o -`).
class StandardOutputSink final : public ByteSink {
public:
    StandardOutputSink();
    bool Put(const uint8_t* bytes, uint32_t count) override;
    uint32_t Error() const override { return error_; }
    bool Flush();

private:
    uint32_t error_ = 0;
};

// Whether standard output is a terminal.
bool StandardOutputIsTerminal();
