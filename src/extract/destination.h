// The folder everything is extracted into.
#pragma once

#include "base/wide_string.h"

// Makes the folder and its missing parents unless it exists. False when it
// cannot be had (the system's last error says why), a path longer than the
// system takes among those: it is refused, never cut to a shorter one.
bool PrepareDestination(const WideString& path);

// The free space (PlatformFreeSpace) of the volume the folder is on, or will
// be on once it is made: asked of the folder, or of its nearest level that
// exists (a relative path without one: of the current folder). False when
// the system can say nothing.
bool DestinationFreeSpace(const WideString& folder, uint64_t& bytes);
