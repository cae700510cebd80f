// The narrow code page of archive names, shared by the conversion (used by
// everything) and the tool's choice of it (kept apart so that the stub, which
// never chooses, does not carry it).
#pragma once

#include <windows.h>

// CP_ACP until the tool chooses another.
extern UINT narrowCodePage;
