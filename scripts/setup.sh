#!/usr/bin/env bash
# Installs what building and testing Kivo SFX needs on a fresh Debian 12 machine.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  # native build and unit tests
  g++ cmake ninja-build make pkg-config libgtest-dev libgmock-dev googletest
  # the Windows stub
  g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  # test archives from an independent encoder, and the readers our archives
  # and setup files are checked against
  default-jdk-headless libjlha-java jlha-utils lhasa libarchive-tools 7zip
  # end-to-end tests of the Windows program
  wine wine64 xvfb xauth x11-apps imagemagick fonts-ipafont-gothic locales python3
  # strict JSON readers that `list --json` is checked with (python3 is above)
  jq libjson-pp-perl
  # readers of the version resource and icon build writes, and signing a setup
  icoutils libimage-exiftool-perl osslsigncode openssl
  # sanitizers and fuzzing
  clang libclang-rt-14-dev
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine renders the Japanese dialog texts only with a Japanese locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 || echo "warning: could not generate ja_JP.UTF-8" >&2
fi
