/*
 * Turns byte counts into the percentage the host shows, sending only changes.
 */
#include "app/progress.h"

#include "app/host.h"

void ResetProgress(ExtractionProgress& progress) {
    progress.total = 0;
    progress.done = 0;
    progress.shown = 0;
    progress.continueFlag = 1;
}

void UpdateProgress(ExtractionProgress& progress, ExtractionHost* host, uint32_t produced) {
    if (progress.total == 0) return;
    uint32_t position;
    // Above 1000 the total is divided first, keeping done times 100 within 32 bits; with total
    // 1099 the divisor truncates to 10, so the end gives 109.
    if (progress.total > 1000) {
        position = (progress.done + produced) / (progress.total / 100);
    } else {
        position = ((progress.done + produced) * 100u) / progress.total;
    }
    if (position == progress.shown) return;
    progress.shown = position;
    if (host) host->SetProgressPosition(position);
}
