// Apart from the rest of destination.h so that a program that never asks
// about free space links none of it.
#include "base/platform.h"
#include "extract/destination.h"
#include "extract/paths.h"

bool DestinationFreeSpace(const WideString& folder, uint64_t& bytes) {
    WideString work(folder);
    for (;;) {
        if (PlatformFreeSpace(work.IsEmpty() ? u"." : work.Text(), bytes)) return true;
        if (work.IsEmpty()) return false;
        // One level up. A separator that is the root ("/", "C:\\") stays.
        uint32_t length = work.Length();
        while (length > 0 && IsSeparator(work.text[length - 1])) --length;
        while (length > 0 && !IsSeparator(work.text[length - 1])) --length;
        uint32_t cut = length;
        if (cut > 1 && work.text[cut - 2] != u':') --cut;
        if (cut >= work.Length()) return false;
        work.text[cut] = 0;
    }
}
