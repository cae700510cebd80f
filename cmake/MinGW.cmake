# The MinGW-w64 cross tools, looked up here and nowhere else; everything
# that builds or inspects a Windows program takes them from these variables.
#
# Two thread models, because the two programs want different things:
#   KIVO_MINGW_WIN32_CC, KIVO_MINGW_WIN32_CXX  Debian's win32 model: no
#       threading runtime to carry, which the stub's size needs (the small
#       helper programs of the Wine tests are built with it too);
#   KIVO_MINGW_POSIX_CC, KIVO_MINGW_POSIX_CXX  the POSIX model, whose
#       libstdc++ has std::thread: kivosfx.exe, on every core;
#   KIVO_MINGW_WINDRES, KIVO_MINGW_OBJDUMP     resources, and a look inside
#       a built image.
# The compilers are asked for by their suffixed names on purpose: the plain
# x86_64-w64-mingw32-g++ is whichever model `update-alternatives` chose.
#
# Asking for a Windows program without its compiler stops the configuration
# with the package to install: a build that silently leaves the stub out
# would be found wanting only when someone needs the stub.

function(kivo_require_mingw variable program package why)
  find_program(${variable} ${program})
  if(NOT ${variable})
    # find_program looks again next time for a NOTFOUND entry, so after
    # installing the package the next build configures and makes it.
    message(FATAL_ERROR
      "${why} needs ${program}, which was not found.\n"
      "On Debian 12 install it with:\n"
      "  sudo apt-get install ${package}\n"
      "(scripts/setup.sh installs everything the build and the tests need), "
      "or configure with ${ARGN} to build without it.")
  endif()
endfunction()

if(KIVO_BUILD_STUB OR KIVO_BUILD_WINDOWS_TOOL)
  kivo_require_mingw(KIVO_MINGW_OBJDUMP x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
    "Building the Windows programs" "-DKIVO_BUILD_STUB=OFF -DKIVO_BUILD_WINDOWS_TOOL=OFF")
  kivo_require_mingw(KIVO_MINGW_WINDRES x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64
    "Building the Windows programs" "-DKIVO_BUILD_STUB=OFF -DKIVO_BUILD_WINDOWS_TOOL=OFF")
endif()
if(KIVO_BUILD_STUB)
  kivo_require_mingw(KIVO_MINGW_WIN32_CC x86_64-w64-mingw32-gcc-win32 gcc-mingw-w64-x86-64-win32
    "The Windows stub (KIVO_BUILD_STUB)" "-DKIVO_BUILD_STUB=OFF")
  kivo_require_mingw(KIVO_MINGW_WIN32_CXX x86_64-w64-mingw32-g++-win32 g++-mingw-w64-x86-64-win32
    "The Windows stub (KIVO_BUILD_STUB)" "-DKIVO_BUILD_STUB=OFF")
endif()
if(KIVO_BUILD_WINDOWS_TOOL)
  kivo_require_mingw(KIVO_MINGW_POSIX_CC x86_64-w64-mingw32-gcc-posix gcc-mingw-w64-x86-64-posix
    "kivosfx.exe (KIVO_BUILD_WINDOWS_TOOL)" "-DKIVO_BUILD_WINDOWS_TOOL=OFF")
  kivo_require_mingw(KIVO_MINGW_POSIX_CXX x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
    "kivosfx.exe (KIVO_BUILD_WINDOWS_TOOL)" "-DKIVO_BUILD_WINDOWS_TOOL=OFF")
endif()
