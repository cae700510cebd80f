# Checks the built stub as a file: it is within its budget, the build's
# size guard refuses a stub one byte over it, it carries its setup record, and it imports
# only from DLLs that every Windows version it runs on loads from the system
# folder whatever lies beside the program (known DLLs): imports are resolved
# before the stub can restrict the search, so any other one could be taken
# from the download folder (a stray libgcc or libstdc++ DLL would not even
# be on the machines it is run on).
#   cmake -DSTUB=... -DGUARD=.../check_stub_size.cmake -DLIMIT=KIVO_STUB_LIMIT -DOBJDUMP=... -DWORK=... -P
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
if(NOT message MATCHES "over its budget of ${LIMIT} bytes")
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
# The record in a section of its own, before the resources in memory (their
# section may then grow at the end of the image).
execute_process(COMMAND ${OBJDUMP} -h "${STUB}" OUTPUT_VARIABLE sections)
string(REGEX MATCH "\\.kivo +00000020 +([0-9a-f]+)" record "${sections}")
string(REGEX MATCH "\\.rsrc +[0-9a-f]+ +([0-9a-f]+)" resources "${sections}")
if(NOT record OR NOT resources)
  message(FATAL_ERROR "the stub has no .kivo section of 32 bytes before .rsrc:\n${sections}")
endif()
string(REGEX REPLACE ".* ([0-9a-f]+)$" "\\1" recordVma "${record}")
string(REGEX REPLACE ".* ([0-9a-f]+)$" "\\1" resourcesVma "${resources}")
if(NOT recordVma STRLESS resourcesVma)
  message(FATAL_ERROR "the stub's .kivo section lies behind .rsrc in memory:\n${sections}")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "the stub is not a GUI program")
endif()
message(STATUS "stub: ${size} of ${LIMIT} bytes; imports: ${imports}")
