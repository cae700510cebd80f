# Installing and packaging beyond the program and the stub (whose rules are
# in src/tool and cmake/WindowsBuild.cmake): the manual page, the bash
# completion and the licence, and the Debian package that `cpack -G DEB`
# makes in the build folder from all of them.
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
# Debian's place for the licence is the package's copyright file.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kivosfx RENAME copyright)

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
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")
set(CPACK_GENERATOR DEB)
include(CPack)
