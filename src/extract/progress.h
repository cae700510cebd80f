// The progress bar's percentage, as the stub has always computed it.
#pragma once

#include "base/types.h"

// The position for `done` bytes of `total`: above 1000 bytes in all, done
// over a hundredth of the total (truncated, so the last positions may pass
// 100); otherwise done times 100 over the total. 0 when the total is 0.
uint32_t PercentPosition(uint64_t done, uint64_t total);

// The smallest count above `done` whose position differs from done's, so
// that nobody need ask for every byte.
uint64_t NextPercentChange(uint64_t done, uint64_t total);
