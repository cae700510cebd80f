/*
 * Opens the named file as the app's archive and tells a self-extracting program from a plain
 * archive; for a program it reads the settings block and takes its default folder as the
 * destination.
 */
#include "archive_input.h"

#include "app/sfx_app.h"
#include "archive/disk_file.h"
#include "common/wide_string.h"
#include "platform/platform.h"
#include "tool_text.h"

namespace {

std::string LastErrorText() {
    WideString text;
    PlatformLastErrorText(text);
    return ToUtf8(text.Text());
}

}  // namespace

OpenResult OpenArchive(SfxApp& app, const std::u16string& path) {
    OpenResult result;
    const WideChar* name = reinterpret_cast<const WideChar*>(path.c_str());
    // Any file from an earlier open is replaced.
    delete app.archiveFile;
    app.archiveFile = new DiskFile;
    DiskFile& file = *app.archiveFile;
    file.Open(name, kOpenReadExisting);
    if (!file.IsOpen()) {
        result.error = "cannot open: " + LastErrorText();
        return result;
    }
    uint8_t magic[2] = {0, 0};
    // A file too short, or whose first two bytes cannot be read or differ, is treated as plain.
    bool executable = file.size > SETTINGS_OFFSET && file.Read(2, magic) == 2 && magic[0] == 'M' &&
                      magic[1] == 'Z';
    if (!executable) {
        // Back to the start after the probe, since a plain archive begins at byte 0.
        file.Seek(0, kSeekBegin);
        app.settings.present = 0;
        result.ok = true;
        return result;
    }
    result.kind = ArchiveKind::kSelfExtracting;
    if (file.SeekTo(SETTINGS_OFFSET, kSeekBegin) < 0 || !ReadSettings(app.settings, file)) {
        result.error = "the settings block is cut short";
        return result;
    }
    app.destination = app.settings.defaultFolder;
    result.ok = true;
    return result;
}
