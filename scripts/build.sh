#!/usr/bin/env bash
# Configures and builds build/: the tool, the tests and the Windows programs,
# or only the targets named with --target. Other arguments are CMake
# settings for the configuration (-DNAME=VALUE).
#   scripts/build.sh [--target NAME]... [-DNAME=VALUE]...
# A new build folder gets Ninja when it is installed; an existing one keeps
# the generator it was made with (`cmake -S . -B build` alone makes Unix
# Makefiles), since CMake refuses to switch generators in place.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
settings=()
while [ $# -gt 0 ]; do
  case $1 in
    --target) targets+=(--target "${2:?--target needs a name}"); shift 2 ;;
    *) settings+=("$1"); shift ;;
  esac
done
# CI's switch for tests that would skip (scripts/test.sh sets it).
[ -z "${KIVO_REQUIRE_ALL_TESTS:-}" ] || settings+=("-DKIVO_REQUIRE_ALL_TESTS=$KIVO_REQUIRE_ALL_TESTS")
generator=()
if [ ! -f build/CMakeCache.txt ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "${settings[@]}" >/dev/null
cmake --build build --parallel "$(nproc)" "${targets[@]}"
