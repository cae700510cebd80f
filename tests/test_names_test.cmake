# CTest's names are how a failure is reported and run again (ctest -R NAME):
# they must be the same in every build and short enough to read. Without
# NO_PRETTY_VALUES, gtest_discover_tests appends a parameter's printed value
# to the name: raw bytes for a struct, an address for a pointer, different
# in each build. This fails on any such name, and on very long ones.
#   cmake -DCTEST=... -DBUILD=... -P test_names_test.cmake
execute_process(COMMAND ${CTEST} --test-dir ${BUILD} -N
  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${status}): ${errors}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" lines "${listing}")
if(NOT lines)
  message(FATAL_ERROR "ctest -N listed no tests:\n${listing}")
endif()
set(bad "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${line}")
  string(LENGTH "${name}" length)
  if(name MATCHES "GetParam|TypeParam|#|object <")
    string(APPEND bad "  carries a parameter's printed value: ${name}\n")
  elseif(length GREATER 110)
    string(APPEND bad "  ${length} characters long: ${name}\n")
  elseif(name MATCHES "[ \t]")
    string(APPEND bad "  holds white space: ${name}\n")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "test names that are not stable or not short:\n${bad}")
endif()
