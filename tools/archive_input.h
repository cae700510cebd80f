// Opening what the user names: a self-extracting program or a plain archive.
#pragma once

#include <string>

struct SfxApp;

enum class ArchiveKind { kPlain, kSelfExtracting };

struct OpenResult {
    bool ok = false;
    ArchiveKind kind = ArchiveKind::kPlain;
    std::string error;  // why it could not be opened
};

// A file longer than SETTINGS_OFFSET that starts with "MZ" is a
// self-extracting program: its settings block is read and the archive follows
// it. Anything else is read as a plain LHA archive from its first byte.
// On success app.archiveFile stands on the first header.
OpenResult OpenArchive(SfxApp& app, const std::u16string& path);
