// Apart from the rest of the backend so that a program that never asks about
// free space imports nothing for it.
#include <windows.h>

#include "base/platform.h"

bool PlatformFreeSpace(const WideChar* folder, uint64_t& bytes) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(reinterpret_cast<const wchar_t*>(folder), &available, nullptr, nullptr)) return false;
    bytes = available.QuadPart;
    return true;
}
