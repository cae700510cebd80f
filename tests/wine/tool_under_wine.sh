#!/usr/bin/env bash
# kivosfx.exe under Wine in place of kivosfx, for the tool's own tests
# (KIVO_TOOL_UNDER_TEST names this script): the same arguments and exit
# status, and its standard output and error with Windows' line ends turned
# into the "\n" the tests read. That makes binary output (cat) unreadable, so
# the tests chosen to run this way print text only (tests/wine/CMakeLists.txt).
#   KIVO_WINDOWS_TOOL=.../kivosfx.exe KIVO_WINE_PREFIX=... tool_under_wine.sh ARGS...
set -o pipefail
: "${KIVO_WINDOWS_TOOL:?the kivosfx.exe to run}" "${KIVO_WINE_PREFIX:?the Wine prefix to run it in}"
if [ ! -d "$KIVO_WINE_PREFIX/drive_c" ]; then
  echo "tool_under_wine.sh: no Wine prefix at $KIVO_WINE_PREFIX (the wine.prefix test makes it)" >&2
  exit 125
fi
export WINEPREFIX=$KIVO_WINE_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WINEARCH
# Wine names Unix files in the locale's character set: under the C locale
# some tests set for the Linux tool, a Japanese name could not be made at all.
export LC_ALL=C.UTF-8
# Standard error through one filter, standard output through the other; the
# pipelines end only when both filters have written everything (which a
# process substitution would not wait for), and pipefail keeps Wine's status.
{ wine "$KIVO_WINDOWS_TOOL" "$@" 2>&1 1>&3 3>&- | sed 's/\r$//' >&2; } 3>&1 | sed 's/\r$//'
