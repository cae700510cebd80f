// Which code pages the system converts: only the tool asks (--codepage), so
// it stands apart from the rest of the backend the stub links.
#include <windows.h>

#include "base/platform.h"

bool PlatformCodePageAvailable(uint32_t codePage) {
    return codePage == kCodePageSystem || IsValidCodePage(codePage) != FALSE;
}
