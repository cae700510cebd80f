# Fails the build when the stub no longer fits in front of the settings block.
# The oversized file is moved aside (to look at, e.g. with objdump) so that
# the next build tries again instead of leaving a stub that would overlap
# the block.
file(SIZE "${STUB}" size)
if(size GREATER LIMIT)
  file(RENAME "${STUB}" "${STUB}.too-large")
  message(FATAL_ERROR
    "kivosfx-stub.exe is ${size} bytes, more than SETTINGS_OFFSET (${LIMIT}): "
    "the settings block would overwrite the program. Make the stub smaller; "
    "SETTINGS_OFFSET must not change.")
endif()
message(STATUS "kivosfx-stub.exe: ${size} of ${LIMIT} bytes")
