// Progress counters and the abort flag shared by the worker and the window.
#pragma once

#include "common/types.h"

class ExtractionHost;

struct ExtractionProgress {
    uint32_t total;   // sum of the original sizes of all entries
    uint32_t done;    // sum of the original sizes of the entries handled
    uint32_t shown;   // last position sent to the host
    // 1 until the user aborts; only ever goes from 1 to 0. Written by the main
    // thread (or a signal handler), read by the worker.
    volatile int32_t continueFlag;
};

void ResetProgress(ExtractionProgress& progress);

inline bool ContinueRequested(const ExtractionProgress& progress) {
    return __atomic_load_n(&progress.continueFlag, __ATOMIC_RELAXED) != 0;
}

// Safe from another thread or from a signal handler.
inline void RequestAbort(ExtractionProgress& progress) {
    __atomic_store_n(&progress.continueFlag, 0, __ATOMIC_RELAXED);
}

// Turns the bytes of the current entry produced so far into a percentage and
// tells the host when it differs from the last one shown.
void UpdateProgress(ExtractionProgress& progress, ExtractionHost* host, uint32_t produced);
