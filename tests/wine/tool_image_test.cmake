# Checks kivosfx.exe as a file: it imports from system DLLs only (a
# libwinpthread, libstdc++ or libgcc DLL would be missing where it is
# copied to: the POSIX thread model's runtime must be linked in), it is a
# console program, and it can start threads at all (the win32 thread model
# builds a tool that never does, silently on one core).
#   cmake -DTOOL=.../kivosfx.exe -DOBJDUMP=... -P tool_image_test.cmake
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
execute_process(COMMAND ${OBJDUMP} -p "${TOOL}" OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${TOOL}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
set(allowed KERNEL32.DLL MSVCRT.DLL SHELL32.DLL OLE32.DLL SHLWAPI.DLL ADVAPI32.DLL USER32.DLL)
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" upper)
  if(NOT upper IN_LIST allowed)
    message(FATAL_ERROR "kivosfx.exe imports from ${dll}, which is not a system DLL")
  endif()
endforeach()
if(NOT headers MATCHES "Subsystem[ \t]+00000003")
  message(FATAL_ERROR "kivosfx.exe is not a console program")
endif()
if(NOT headers MATCHES "[ \t](_beginthreadex|CreateThread)\n")
  message(FATAL_ERROR "kivosfx.exe imports no way to start a thread: built without std::thread?")
endif()
message(STATUS "kivosfx.exe imports: ${imports}")
