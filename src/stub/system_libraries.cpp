// Which DLLs the program gets its functions from, and from where.
//
// A setup usually runs from a folder full of other downloads, and it asks
// for the highest rights it can get: a DLL of a system name put beside it
// must never be loaded. The imports resolved before the first line of ours
// runs are found wherever the loader looks first, so the image imports only
// from kernel32 and user32, which every Windows version we run on loads
// from the system folder alone (they are known DLLs, and so are the DLLs
// they need). Everything else is loaded here, once the search has been
// restricted to the system folder: comctl32 is not a known DLL (the
// manifest's activation context names the one in the system's assembly
// store), and shell32 and ole32 bring DLLs of their own that are not known
// everywhere.
#include "stub/stub_app.h"

namespace {

// One list makes both the names looked up and the pointers they fill. The
// pointers are the very ones a call to a function declared dllimport goes
// through (__imp_NAME), so the callers are written as usual and the
// functions simply take their addresses from here instead of from the
// image's import table.
#define KIVO_SYSTEM_FUNCTIONS(LIBRARY, FUNCTION)                                                    \
    LIBRARY(comctl32.dll)                                                                           \
    FUNCTION(InitCommonControlsEx)                                                                  \
    LIBRARY(ole32.dll)                                                                              \
    FUNCTION(CoCreateInstance) FUNCTION(CoInitialize) FUNCTION(CoUninitialize)                      \
    LIBRARY(shell32.dll)                                                                            \
    FUNCTION(ILFree) FUNCTION(SHBrowseForFolderW) FUNCTION(SHChangeNotify) FUNCTION(SHGetFolderLocation) \
    FUNCTION(SHGetPathFromIDListW) FUNCTION(ShellExecuteW)

#define KIVO_NAME(name) #name "\0"
// A library's name holds a dot, a function's does not; an empty name ends the list.
const char kNames[] = KIVO_SYSTEM_FUNCTIONS(KIVO_NAME, KIVO_NAME);

}  // namespace

// The pointers, in the list's order, each under the name the compiler calls
// through (written in assembly: C++ cannot give a variable such a name).
#define KIVO_NO_SLOT(name)
#define KIVO_SLOT(name) ".globl __imp_" #name "\n__imp_" #name ": .space 8\n"
asm(".bss\n.p2align 3\n"
    ".globl kivoSystemFunctions\nkivoSystemFunctions:\n" KIVO_SYSTEM_FUNCTIONS(KIVO_NO_SLOT, KIVO_SLOT) ".text\n");
extern "C" FARPROC kivoSystemFunctions[] asm("kivoSystemFunctions");

DWORD RestrictDllSearch() {
    // Windows 7 has the call only with its security update; without it, the
    // loader's own order stays, in which shell32 and ole32 are known DLLs
    // and comctl32 comes from the manifest's assembly.
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    SetDefaultDllDirectoriesFunction restrict = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    return restrict && restrict(LOAD_LIBRARY_SEARCH_SYSTEM32) ? LOAD_LIBRARY_SEARCH_SYSTEM32 : 0;
}

bool LoadSystemFunctions(DWORD searchFlags) {
    FARPROC* slot = kivoSystemFunctions;
    HMODULE library = nullptr;
    for (const char* name = kNames; *name;) {
        bool isLibrary = false;
        const char* end = name;
        for (; *end; ++end) isLibrary |= *end == '.';
        if (isLibrary) {
            library = LoadLibraryExA(name, nullptr, searchFlags);
            if (!library) return false;
        } else {
            FARPROC function = GetProcAddress(library, name);
            if (!function) return false;
            *slot++ = function;
        }
        name = end + 1;
    }
    return true;
}
