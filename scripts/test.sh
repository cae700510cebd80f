#!/usr/bin/env bash
# Sets up, builds, and runs every test: the unit tests under the sanitizers,
# a short fuzzing run of every target, then the whole suite (unit tests and
# the Wine end-to-end tests of the Windows program), ending with its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

echo "== unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/sanitize.sh

echo "== fuzzing each target briefly (${KIVO_FUZZ_SECONDS:=20} s each)"
fuzz/run.sh "$KIVO_FUZZ_SECONDS"

echo "== all tests"
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
