// Making the destination folder the current directory.
#pragma once

#include "common/wide_string.h"

struct SfxApp;

// True when `path` is the current directory afterwards; it and its missing
// parents are created when needed. On failure the host shows
// "フォルダを作成できません".
bool PrepareDestination(SfxApp& app, const WideString& path);
