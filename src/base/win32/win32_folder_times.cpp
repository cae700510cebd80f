// Folder times for kivosfx extract, apart from the rest of the backend so
// that the stub, which leaves folders as it makes them, links none of it.
#include <windows.h>

#include "base/platform.h"

bool PlatformFinishFolderIn(FolderHandle, const WideChar*, const WideChar* path, int64_t unixTime, uint32_t) {
    HANDLE folder = CreateFileW(reinterpret_cast<const wchar_t*>(path), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool plain = GetFileInformationByHandle(folder, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                 !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // Folders have no permission bits here; their time is set as a file's.
    bool ok = plain && PlatformSetFileTimeOf(reinterpret_cast<FileHandle>(folder), unixTime);
    CloseHandle(folder);
    return ok;
}
