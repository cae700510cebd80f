# Fails the build when the bare stub is larger than its budget (LIMIT). The
# oversized file is moved aside (to look at, e.g. with objdump) so that the
# next build tries again instead of leaving a stub over budget behind.
file(SIZE "${STUB}" size)
if(size GREATER LIMIT)
  file(RENAME "${STUB}" "${STUB}.too-large")
  message(FATAL_ERROR
    "kivosfx-stub.exe is ${size} bytes, over its budget of ${LIMIT} bytes "
    "(KIVO_STUB_LIMIT in cmake/StubLimit.cmake). Make the stub smaller.")
endif()
message(STATUS "kivosfx-stub.exe: ${size} of ${LIMIT} bytes")
