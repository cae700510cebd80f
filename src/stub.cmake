# kivosfx-stub.exe, the Windows program that a self-extracting archive starts
# with. Included by src/CMakeLists.txt in the MinGW-w64 build.
#
# The stub must fit in front of the settings block, so it is built for size:
# no C runtime start-up (our own entry point; the runtime DLL initialises
# itself), no C++ library (operator new/delete come from stub_runtime.cpp), no
# exceptions or RTTI, and unused sections collected by the linker.
enable_language(RC)

set(KIVO_STUB_COMPILE_OPTIONS
  -Os -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
  -fno-unwind-tables -fno-stack-protector -fno-ident -mcmodel=small)

add_executable(kivosfx-stub WIN32
  app/stub_main.cpp
  app/main_window.cpp
  app/window_host.cpp
  app/stub_runtime.cpp
  install/destination_dialog.cpp
  install/shortcuts.cpp
  resources/stub.rc)
target_include_directories(kivosfx-stub PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_source_files_properties(resources/stub.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/resources/kivo.ico;${CMAKE_CURRENT_SOURCE_DIR}/resources/stub.manifest;${CMAKE_CURRENT_SOURCE_DIR}/resources/resource.h")
target_compile_definitions(kivosfx-stub PRIVATE KIVO_OWN_ENTRY)
target_compile_options(kivosfx-stub PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:${KIVO_STUB_COMPILE_OPTIONS} -Wall -Wextra>)
# The engine is shared with kivosfx.exe, which is happy with these too.
target_compile_options(kivo_engine PRIVATE ${KIVO_STUB_COMPILE_OPTIONS})
# The assembler starts every section of a PE object on a 16-byte boundary, so
# a section per function costs more than the linker then drops, except in
# the two files where most of the code is the tool's or the tests'.
set_source_files_properties(common/folder_helpers.cpp decode/decoder.cpp
  PROPERTIES COMPILE_OPTIONS -ffunction-sections)
target_link_libraries(kivosfx-stub PRIVATE kivo_engine comctl32 shlwapi shell32 ole32 user32 gdi32)
set_target_properties(kivosfx-stub PROPERTIES
  LINKER_LANGUAGE C
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(kivosfx-stub PRIVATE
  -nostartfiles -Wl,--entry,StubEntry -Wl,--gc-sections -s
  -Wl,-Map,${CMAKE_BINARY_DIR}/kivosfx-stub.map)

# The size limit is the settings block's offset, read from the engine header
# so that the two can never disagree.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/app/sfx_app.h KIVO_OFFSET_LINE
  REGEX "SETTINGS_OFFSET = [0-9]+")
string(REGEX REPLACE ".*SETTINGS_OFFSET = ([0-9]+).*" "\\1" KIVO_SETTINGS_OFFSET "${KIVO_OFFSET_LINE}")
if(NOT KIVO_SETTINGS_OFFSET)
  message(FATAL_ERROR "SETTINGS_OFFSET not found in src/app/sfx_app.h")
endif()
add_custom_command(TARGET kivosfx-stub POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DSTUB=$<TARGET_FILE:kivosfx-stub> -DLIMIT=${KIVO_SETTINGS_OFFSET}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/resources/check_stub_size.cmake
  VERBATIM)
