# kivosfx-stub.exe, the Windows program that a self-extracting archive starts
# with. Included by src/CMakeLists.txt in the MinGW-w64 build; it sees every
# engine layer and its own folder.
#
# The stub must fit in front of the settings block, so it is built for size:
# no C runtime start-up (our own entry point; the runtime DLL initialises
# itself), no C++ library (operator new/delete come from stub_runtime.cpp), no
# exceptions or RTTI, and unused sections collected by the linker.
enable_language(RC)

set(KIVO_STUB_COMPILE_OPTIONS
  -Os -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
  -fno-unwind-tables -fno-stack-protector -fno-ident -mcmodel=small -fno-inline-functions-called-once
  -malign-data=abi)

set(KIVO_STUB_DIR ${CMAKE_CURRENT_SOURCE_DIR}/stub)
# The engine goes into the stub from a library of its own, built like the
# stub for size and optimised with it at link time (LTO: calls across files
# are inlined or dropped, about 2.5 KB less than with the layers' libraries).
# A library, not sources: only the files the stub references are linked.
# The layers' libraries stay as they are for kivosfx.exe; the encoder is the
# tool's alone.
set(KIVO_STUB_ENGINE_SOURCES ${KIVO_BASE_SOURCES} ${KIVO_PLATFORM_SOURCES} ${KIVO_LHA_SOURCES}
  ${KIVO_EXTRACT_SOURCES})
list(FILTER KIVO_STUB_ENGINE_SOURCES EXCLUDE REGEX "/lha/encode/")
add_library(kivo_stub_engine STATIC ${KIVO_STUB_ENGINE_SOURCES})
kivo_layer_includes(kivo_stub_engine base lha extract)
target_compile_definitions(kivo_stub_engine PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
add_executable(kivosfx-stub WIN32
  ${KIVO_STUB_DIR}/stub_main.cpp
  ${KIVO_STUB_DIR}/main_window.cpp
  ${KIVO_STUB_DIR}/stub_observer.cpp
  ${KIVO_STUB_DIR}/stub_runtime.cpp
  ${KIVO_STUB_DIR}/destination_dialog.cpp
  ${KIVO_STUB_DIR}/shortcuts.cpp
  ${KIVO_STUB_DIR}/system_libraries.cpp
  ${KIVO_STUB_DIR}/stub_texts.cpp
  ${KIVO_STUB_DIR}/undo.cpp
  ${KIVO_STUB_DIR}/resources/stub.rc)
kivo_layer_includes(kivosfx-stub base lha extract stub)
set_target_properties(kivo_stub_engine kivosfx-stub PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
set_source_files_properties(${KIVO_STUB_DIR}/resources/stub.rc PROPERTIES OBJECT_DEPENDS
  "${KIVO_STUB_DIR}/resources/kivo.ico;${KIVO_STUB_DIR}/resources/stub.manifest;${KIVO_STUB_DIR}/resources/resource.h")
target_compile_definitions(kivosfx-stub PRIVATE KIVO_OWN_ENTRY)
target_compile_options(kivosfx-stub PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:${KIVO_STUB_COMPILE_OPTIONS} -Wall -Wextra>)
target_compile_options(kivo_stub_engine PRIVATE ${KIVO_ENGINE_FLAGS} ${KIVO_STUB_COMPILE_OPTIONS})
# The stub's own memory routines must stay loops, not calls to themselves.
set_source_files_properties(${KIVO_STUB_DIR}/stub_runtime.cpp
  PROPERTIES COMPILE_OPTIONS "-ffreestanding;-fno-tree-loop-distribute-patterns")
# Imported from kernel32 and user32 only: the other system DLLs are loaded
# after the DLL search is restricted (system_libraries.cpp, which fills the
# pointers their import libraries would). Its assembly defines symbols that
# the link-time optimiser would not see, so it is compiled the plain way.
# Neither the compiler's default libraries nor CMake's list of Windows ones
# (shell32, ole32 and more): a function of theirs would come back as an
# import. libgcc stays for what the compiler itself calls.
set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")
target_link_libraries(kivosfx-stub PRIVATE kivo_stub_engine user32 kernel32 gcc)
set_source_files_properties(${KIVO_STUB_DIR}/system_libraries.cpp PROPERTIES COMPILE_OPTIONS "-fno-lto")
set_target_properties(kivosfx-stub PROPERTIES
  LINKER_LANGUAGE C
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# No link time in the image header (--no-insert-timestamp): one commit
# gives the same stub, and so the same setups, on every build.
target_link_options(kivosfx-stub PRIVATE
  -Os -nostartfiles -nodefaultlibs -Wl,--entry,StubEntry -Wl,--gc-sections -s -Wl,--no-insert-timestamp
  -Wl,-Map,${CMAKE_BINARY_DIR}/kivosfx-stub.map)

# The stub must end before the settings block (KIVO_STUB_LIMIT, from
# cmake/StubLimit.cmake).
add_custom_command(TARGET kivosfx-stub POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DSTUB=$<TARGET_FILE:kivosfx-stub> -DLIMIT=${KIVO_STUB_LIMIT}
          -P ${KIVO_STUB_DIR}/resources/check_stub_size.cmake
  VERBATIM)
