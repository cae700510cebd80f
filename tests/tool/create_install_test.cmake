# Installs the build into a fresh prefix and checks the layout that FindStub
# relies on: PREFIX/bin/kivosfx, PREFIX/share/kivosfx/kivosfx-stub.exe (the
# real stub when this build made one, else a stand-in put there), and a
# program in PREFIX/bin that finds it.
#   cmake -DBUILD=... -DPROBE=... -DWORK=... -P create_install_test.cmake
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${out}")
endif()
if(NOT EXISTS ${prefix}/bin/kivosfx)
  message(FATAL_ERROR "no ${prefix}/bin/kivosfx after the install")
endif()
execute_process(COMMAND ${prefix}/bin/kivosfx --help RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed kivosfx does not run: ${status}")
endif()

set(stub ${prefix}/share/kivosfx/kivosfx-stub.exe)
if(EXISTS ${BUILD}/win/kivosfx-stub.exe)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILD}/win/kivosfx-stub.exe ${stub}
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${stub} is missing or not the built stub")
  endif()
else()
  if(EXISTS ${stub})
    message(FATAL_ERROR "${stub} installed by a build that made no stub")
  endif()
  file(WRITE ${stub} "MZ stand-in")
endif()

file(COPY ${PROBE} DESTINATION ${prefix}/bin)
get_filename_component(probe_name ${PROBE} NAME)
execute_process(COMMAND ${prefix}/bin/${probe_name} OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT found STREQUAL "${prefix}/bin/../share/kivosfx/kivosfx-stub.exe")
  message(FATAL_ERROR "an installed program finds the stub at \"${found}\", not under ${prefix}/share/kivosfx")
endif()
file(REMOVE ${stub})
execute_process(COMMAND ${prefix}/bin/${probe_name} OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT found STREQUAL "")
  message(FATAL_ERROR "without a stub the installed program still finds \"${found}\"")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "installed layout: bin/kivosfx and share/kivosfx/kivosfx-stub.exe, found")
