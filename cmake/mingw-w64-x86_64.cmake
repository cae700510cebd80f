# Cross-compiling for 64-bit Windows with MinGW-w64. The compilers are not
# named here: the native build hands its Windows sub-builds the ones
# cmake/MinGW.cmake found (CMAKE_C_COMPILER, CMAKE_CXX_COMPILER,
# CMAKE_RC_COMPILER), a win32-model set for the stub and a POSIX-model set
# for kivosfx.exe. By hand, for example:
#   cmake -S . -B win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-win32 \
#     -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-win32 \
#     -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres -DKIVO_BUILD_TESTS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
