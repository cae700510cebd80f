#include "extract/progress.h"

uint32_t PercentPosition(uint64_t done, uint64_t total) {
    if (total == 0) return 0;
    if (total > 1000) return static_cast<uint32_t>(done / (total / 100));
    return static_cast<uint32_t>(done * 100 / total);
}

uint64_t NextPercentChange(uint64_t done, uint64_t total) {
    if (total == 0) return ~static_cast<uint64_t>(0);
    if (total > 1000) {
        uint64_t step = total / 100;
        return (done / step + 1) * step;
    }
    // The first count whose hundredfold reaches the next multiple of total.
    uint64_t position = done * 100 / total;
    return ((position + 1) * total + 99) / 100;
}
