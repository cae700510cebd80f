/*
 * Chooses a code page for narrow names: UTF-8 when both the name and the directory are valid
 * UTF-8, Shift_JIS for the listed systems, and the system's otherwise.
 */
#include "extract/name_policy.h"

#include "base/code_page.h"
#include "base/platform.h"

uint32_t GuessNameCodePage(const uint8_t* name, uint32_t nameLength, const uint8_t* directory,
                           uint32_t directoryLength, uint8_t osId) {
    if (IsValidUtf8(name, nameLength) && IsValidUtf8(directory, directoryLength)) return kCodePageUtf8;
    switch (osId) {
    case kOsGeneric:
    case kOsMsDos:
    case kOsWindows:
    case kOsWindowsNt:
    case kOsHuman68k:
        return kCodePageShiftJis;
    }
    return kCodePageSystem;
}
