#!/usr/bin/env bash
# Installs what building and testing Kivo SFX needs on a fresh Debian 12 machine.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  # native build and unit tests
  g++ cmake ninja-build make pkg-config libgtest-dev libgmock-dev googletest
  # the Windows stub: MinGW-w64 with win32 threads (no threading runtime)
  g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  # kivosfx.exe: MinGW-w64 with POSIX threads (std::thread), so that it uses every core
  g++-mingw-w64-x86-64-posix
  # test archives from an independent encoder, and the readers our archives
  # and setup files are checked against
  default-jdk-headless libjlha-java jlha-utils lhasa libarchive-tools 7zip
  # end-to-end tests of the Windows program
  # (fonts-wine: Wine's own fonts, Marlett among them, which draws the
  # caption buttons; without it the close box reads "r")
  wine wine64 fonts-wine xvfb xauth x11-apps imagemagick fonts-ipafont-gothic locales python3
  # strict JSON readers that `list --json` is checked with (python3 is above)
  jq libjson-pp-perl
  # readers of the version resource and icon build writes, and signing a setup
  icoutils libimage-exiftool-perl osslsigncode openssl
  # sanitizers and fuzzing
  clang libclang-rt-14-dev
  # Debian's checks of the package the build makes
  lintian
)

# Another apt (a fresh machine's unattended upgrades, say) may hold the
# package lock for a while: wait for it, up to KIVO_APT_LOCK_WAIT seconds
# (default 900), instead of failing at once. apt waits for the dpkg lock
# itself when asked; the package lists' lock it does not wait for, so a run
# refused for a lock is tried again until the time is up.
lock_wait=${KIVO_APT_LOCK_WAIT:-900}
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

apt_get() {
  local deadline=$((SECONDS + lock_wait)) log said="" left status locked
  log=$(mktemp)
  while :; do
    left=$((deadline - SECONDS))
    [ "$left" -gt 0 ] || left=0
    status=0 locked=""
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout="$left" "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] &&
        grep -qi 'could not get lock\|unable to acquire the dpkg frontend lock\|unable to lock' "$log"; then
      locked=1
    fi
    if [ -n "$locked" ] && [ "$SECONDS" -lt "$deadline" ]; then
      [ -n "$said" ] || echo "Waiting for another apt to release the package lock (at most ${lock_wait} s): $(grep -i lock "$log" | head -n 1)"
      said=1
      sleep 5
      continue
    fi
    cat "$log"
    rm -f "$log"
    # Said whether or not there was time to wait: a slow first try can use
    # up a short limit by itself.
    if [ -n "$locked" ]; then
      echo "setup: apt-get $1 failed after waiting up to ${lock_wait} s for the package lock (KIVO_APT_LOCK_WAIT)" >&2
    fi
    return "$status"
  done
}

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine renders the Japanese dialog texts only with a Japanese locale; the
# setup's English face is tested in an English one.
for name in ja_JP en_US; do
  if ! locale -a 2>/dev/null | grep -qi "^$name.utf-\\?8$"; then
    $SUDO localedef -i $name -f UTF-8 $name.UTF-8 || echo "warning: could not generate $name.UTF-8" >&2
  fi
done
