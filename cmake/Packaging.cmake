# Installing and packaging beyond the program and the stub (whose rules are
# in src/tool and cmake/WindowsBuild.cmake): the manual page, the bash
# completion, the licence and the changelog, and the Debian package that
# `cpack -G DEB` makes in the build folder from all of them; `lintian`
# checks it in the package test.
if(WIN32)
  return()  # the MinGW sub-builds make only the stub or kivosfx.exe
endif()
include(GNUInstallDirs)

# One version for the program and the package: the line in version.h.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/tool/version.h KIVO_VERSION_LINE REGEX "define KIVOSFX_VERSION \"")
string(REGEX REPLACE ".*KIVOSFX_VERSION \"([0-9.]+)\".*" "\\1" KIVO_VERSION "${KIVO_VERSION_LINE}")
if(NOT KIVO_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "no version in src/tool/version.h")
endif()

# Debian keeps manual pages compressed (gzip -n: no name or time inside, so
# the package is the same from run to run).
find_program(KIVO_GZIP gzip)
if(KIVO_GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kivosfx.1.gz
    COMMAND ${KIVO_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/docs/kivosfx.1 > ${CMAKE_BINARY_DIR}/kivosfx.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/kivosfx.1
    COMMENT "Compressing the manual page")
  add_custom_target(kivo_manual_page ALL DEPENDS ${CMAKE_BINARY_DIR}/kivosfx.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/kivosfx.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${CMAKE_SOURCE_DIR}/docs/kivosfx.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/completion/kivosfx.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kivosfx)

# Debian's place for the licence is the package's copyright file, in its
# machine-readable form (the MIT licence is "Expat" there), made from
# LICENSE so that the two cannot differ.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE KIVO_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" KIVO_COPYRIGHT_LINE "${KIVO_LICENSE}")
set(KIVO_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(FIND "${KIVO_LICENSE}" "Permission is hereby granted" KIVO_LICENSE_AT)
if(NOT KIVO_COPYRIGHT_HOLDER OR KIVO_LICENSE_AT LESS 0)
  message(FATAL_ERROR "LICENSE is not the MIT licence this packaging expects")
endif()
string(SUBSTRING "${KIVO_LICENSE}" ${KIVO_LICENSE_AT} -1 KIVO_LICENSE_TEXT)
string(STRIP "${KIVO_LICENSE_TEXT}" KIVO_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" KIVO_LICENSE_TEXT "${KIVO_LICENSE_TEXT}")
string(REPLACE "\n" "\n " KIVO_LICENSE_TEXT "${KIVO_LICENSE_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Kivo SFX\n"
  "\n"
  "Files: *\n"
  "Copyright: ${KIVO_COPYRIGHT_HOLDER}\n"
  "License: Expat\n"
  " ${KIVO_LICENSE_TEXT}\n")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kivosfx)

# The changelog, in Debian's format (packaging/changelog, newest first; its
# first version is the program's, which the package test checks).
if(KIVO_GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND ${KIVO_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
    COMMENT "Compressing the changelog")
  add_custom_target(kivo_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kivosfx)
endif()

set(CPACK_PACKAGE_NAME kivosfx)
set(CPACK_PACKAGE_VERSION ${KIVO_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kivo SFX authors")
set(CPACK_PACKAGE_CONTACT "The Kivo SFX authors <kivosfx@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting LHA programs for Windows: build, list, test, extract")
set(CPACK_PACKAGE_DESCRIPTION "kivosfx makes self-extracting LHA programs for Windows (setup.exe) from an
LHA archive or straight from files, with a Japanese destination dialog and
Start-menu, desktop and Send To shortcuts; it also lists, tests and extracts
them and plain LHA archives (header levels 0 to 3, methods -lh0- to -lh7-,
-lzs-, -lz5-, -lz4-). The Windows stub comes with it.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links, at the versions Debian 12 has.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")
# Debian ships programs stripped; the debugging symbols are no part of it.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
