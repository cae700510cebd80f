// The folder everything is extracted into.
#pragma once

#include "base/wide_string.h"

// Makes the folder and its missing parents unless it exists. False when it
// cannot be had (the system's last error says why), a path longer than the
// system takes among those: it is refused, never cut to a shorter one.
bool PrepareDestination(const WideString& path);
