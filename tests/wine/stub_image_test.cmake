# Checks the built stub as a file: it fits in front of the settings block,
# the build's size guard refuses a stub one byte too large, and it imports
# only from DLLs that every Windows version it runs on loads from the system
# folder whatever lies beside the program (known DLLs): imports are resolved
# before the stub can restrict the search, so any other one could be taken
# from the download folder (a stray libgcc or libstdc++ DLL would not even
# be on the machines it is run on).
#   cmake -DSTUB=... -DGUARD=.../check_stub_size.cmake -DLIMIT=SETTINGS_OFFSET -DOBJDUMP=... -DWORK=... -P
file(SIZE "${STUB}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "the stub is ${size} bytes, more than ${LIMIT}")
endif()

file(MAKE_DIRECTORY "${WORK}")
set(fake "${WORK}/oversized-stub.exe")
string(REPEAT "x" ${LIMIT} content)
file(WRITE "${fake}" "${content}")
execute_process(COMMAND ${CMAKE_COMMAND} -DSTUB=${fake} -DLIMIT=${LIMIT} -P ${GUARD}
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the size guard refused a stub of exactly ${LIMIT} bytes")
endif()
file(APPEND "${fake}" "x")
execute_process(COMMAND ${CMAKE_COMMAND} -DSTUB=${fake} -DLIMIT=${LIMIT} -P ${GUARD}
                RESULT_VARIABLE result ERROR_VARIABLE message OUTPUT_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "the size guard let a stub of ${LIMIT} + 1 bytes through")
endif()
if(NOT message MATCHES "SETTINGS_OFFSET")
  message(FATAL_ERROR "the size guard's message does not say what is wrong: ${message}")
endif()
if(EXISTS "${fake}")
  message(FATAL_ERROR "the size guard left the oversized stub behind")
endif()

execute_process(COMMAND ${OBJDUMP} -p "${STUB}" OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump could not read the stub")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
set(allowed KERNEL32.dll USER32.dll GDI32.dll ADVAPI32.dll)
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" upper)
  set(known FALSE)
  foreach(name IN LISTS allowed)
    string(TOUPPER "${name}" name)
    if(upper STREQUAL name)
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    message(FATAL_ERROR "the stub imports from ${dll}, which is not a known DLL everywhere: "
      "load it in src/stub/system_libraries.cpp once the search is restricted")
  endif()
endforeach()
if(NOT headers MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "the stub is not a GUI program")
endif()
message(STATUS "stub: ${size} of ${LIMIT} bytes; imports: ${imports}")
