# KIVO_STUB_LIMIT: how large the stub may be, which is where the settings
# block starts. Read from the engine's header, the one place it is written,
# so that the build's size guard, the tests and the code can never disagree.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/extract/settings.h KIVO_OFFSET_LINE
  REGEX "SETTINGS_OFFSET = [0-9]+")
string(REGEX REPLACE ".*SETTINGS_OFFSET = ([0-9]+).*" "\\1" KIVO_STUB_LIMIT "${KIVO_OFFSET_LINE}")
if(NOT KIVO_STUB_LIMIT MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SETTINGS_OFFSET not found in src/extract/settings.h")
endif()
