#!/usr/bin/env bash
# Builds the unit tests with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize and runs them (the Wine tests are left to the main build).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKIVO_SANITIZE=ON -DKIVO_BUILD_STUB=OFF >/dev/null
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize -LE wine -j"$(nproc)" --output-on-failure "$@" | tail -n 5
