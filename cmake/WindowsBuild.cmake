# The Windows programs, cross-built with MinGW-w64 as sub-builds of the
# native one, each with the compilers of its thread model (cmake/MinGW.cmake):
#   windows_stub  build/win: kivosfx-stub.exe, win32 threads, for size;
#   windows_tool  build/win-tool, writing kivosfx.exe into build/win beside
#                 the stub (where the tool looks for it): POSIX threads, so
#                 that it compresses and decodes on every core; linked
#                 statically, it needs no DLL beside it.
# Two sub-builds because a compiler is chosen per build folder, and the
# engine is compiled for the stub with options the tool would be slower for.
include(ExternalProject)
set(KIVO_WINDOWS_ARGS
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
  -DCMAKE_RC_COMPILER=${KIVO_MINGW_WINDRES}
  -DKIVO_BUILD_TESTS=OFF)
# A compiler cache asked for here serves the sub-builds too.
foreach(launcher CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER)
  if(${launcher})
    list(APPEND KIVO_WINDOWS_ARGS -D${launcher}=${${launcher}})
  endif()
endforeach()

if(KIVO_BUILD_STUB)
  ExternalProject_Add(windows_stub
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/win
    CMAKE_ARGS ${KIVO_WINDOWS_ARGS}
      -DCMAKE_C_COMPILER=${KIVO_MINGW_WIN32_CC}
      -DCMAKE_CXX_COMPILER=${KIVO_MINGW_WIN32_CXX}
      -DCMAKE_BUILD_TYPE=MinSizeRel
      -DKIVO_BUILD_STUB=ON -DKIVO_BUILD_WINDOWS_TOOL=OFF
    # The stub and the engine it links, not the creation layer beside it.
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target kivosfx-stub
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  # Where an installed kivosfx looks for it: ../share/kivosfx beside its bin.
  include(GNUInstallDirs)
  install(FILES ${CMAKE_BINARY_DIR}/win/kivosfx-stub.exe DESTINATION ${CMAKE_INSTALL_DATADIR}/kivosfx)
endif()

if(KIVO_BUILD_WINDOWS_TOOL)
  ExternalProject_Add(windows_tool
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/win-tool
    CMAKE_ARGS ${KIVO_WINDOWS_ARGS}
      -DCMAKE_C_COMPILER=${KIVO_MINGW_POSIX_CC}
      -DCMAKE_CXX_COMPILER=${KIVO_MINGW_POSIX_CXX}
      -DCMAKE_BUILD_TYPE=Release
      -DKIVO_BUILD_STUB=OFF -DKIVO_BUILD_WINDOWS_TOOL=ON
      -DKIVO_TOOL_OUTPUT_DIR=${CMAKE_BINARY_DIR}/win
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target kivosfx
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endif()
