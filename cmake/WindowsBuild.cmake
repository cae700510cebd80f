# Builds the Windows programs (the stub and kivosfx.exe) with MinGW-w64 into
# build/win, as a sub-build of the native one.
find_program(KIVO_MINGW_CXX x86_64-w64-mingw32-g++)
if(NOT KIVO_MINGW_CXX)
  message(STATUS "MinGW-w64 not found: the Windows stub is not built")
  return()
endif()
include(ExternalProject)
ExternalProject_Add(windows_build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/win
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=MinSizeRel
    -DKIVO_BUILD_TESTS=OFF
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# The stub from the sub-build, where an installed kivosfx looks for it
# (../share/kivosfx beside its bin folder); left out when it was not built.
include(GNUInstallDirs)
install(FILES ${CMAKE_BINARY_DIR}/win/kivosfx-stub.exe DESTINATION ${CMAKE_INSTALL_DATADIR}/kivosfx OPTIONAL)
