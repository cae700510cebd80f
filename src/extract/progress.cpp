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

void FormatByteSize(uint64_t bytes, WideString& out) {
    static const char kUnits[] = " KMGTP";
    // The unit: the largest whose count stays below 1000 (a count past it
    // only in petabytes, the last unit).
    uint32_t unit = 0;
    uint64_t size = 1;
    while (unit < 5 && bytes / size >= 1000) {
        size <<= 10;
        ++unit;
    }
    uint64_t whole = bytes / size;
    // Hundredths of the unit; size is at most 2^50, so this cannot wrap.
    uint64_t hundredths = (bytes % size) * 100 / size;
    uint32_t decimals = unit == 0 || whole >= 100 ? 0 : whole >= 10 ? 1 : 2;
    WideChar text[32];
    WideChar* end = text + 32;
    WideChar* at = end;
    *--at = 0;
    *--at = u'B';
    if (unit) *--at = static_cast<WideChar>(kUnits[unit]);
    *--at = u' ';
    if (decimals) {
        uint64_t fraction = decimals == 1 ? hundredths / 10 : hundredths;
        for (uint32_t i = 0; i < decimals; ++i, fraction /= 10) *--at = static_cast<WideChar>(u'0' + fraction % 10);
        *--at = u'.';
    }
    do {
        *--at = static_cast<WideChar>(u'0' + whole % 10);
        whole /= 10;
    } while (whole);
    out.Assign(at);
}
