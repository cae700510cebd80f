// The tool's extraction and test runs with entries decoded ahead on other
// threads (see ahead_decoder.h).
#pragma once

#include <string>

struct SfxApp;

// The same as the engine's RunExtraction (files, messages, their order, the
// stop at the first failed entry, the final report), with up to `threads`
// threads decoding. One thread is exactly RunExtraction.
void RunParallelExtraction(SfxApp& app, const std::u16string& archivePath, unsigned threads);
