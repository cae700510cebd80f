#!/usr/bin/env bash
# Builds the unit tests with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize and runs them (the Wine tests are left to the main build).
# Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
settings=()
# CI's switch for tests that would skip (scripts/test.sh sets it).
[ -z "${KIVO_REQUIRE_ALL_TESTS:-}" ] || settings+=("-DKIVO_REQUIRE_ALL_TESTS=$KIVO_REQUIRE_ALL_TESTS")
generator=()
if [ ! -f build-sanitize/CMakeCache.txt ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S . -B build-sanitize "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKIVO_SANITIZE=ON -DKIVO_BUILD_STUB=OFF -DKIVO_BUILD_WINDOWS_TOOL=OFF "${settings[@]}" >/dev/null
cmake --build build-sanitize --parallel "$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize -LE wine -j"$(nproc)" --output-on-failure "$@"
