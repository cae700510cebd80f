// The progress bar's percentage, as the stub has always computed it.
#pragma once

#include "base/types.h"
#include "base/wide_string.h"

// The position for `done` bytes of `total`: above 1000 bytes in all, done
// over a hundredth of the total (truncated, so the last positions may pass
// 100); otherwise done times 100 over the total. 0 when the total is 0.
uint32_t PercentPosition(uint64_t done, uint64_t total);

// The smallest count above `done` whose position differs from done's, so
// that nobody need ask for every byte.
uint64_t NextPercentChange(uint64_t done, uint64_t total);

// A size as people read it, for the stub's messages: bytes below 1000,
// otherwise KB, MB, GB, TB or PB (of 1024) with three digits, cut rather
// than rounded ("6.19 MB", "61.9 MB", "619 MB"), so that a size never
// reads larger than it is.
void FormatByteSize(uint64_t bytes, WideString& out);
