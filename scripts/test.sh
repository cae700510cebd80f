#!/usr/bin/env bash
# Sets up, builds, and runs every test: the unit tests under the sanitizers,
# a short fuzzing run of every target, then the whole suite (unit tests and
# the Wine end-to-end tests of the Windows programs), ending with its summary.
# Arguments go to the last ctest (e.g. -R wine).
#
# A test that needs a missing tool fails here instead of being skipped
# (KIVO_REQUIRE_ALL_TESTS=ON, as CI wants); KIVO_REQUIRE_ALL_TESTS=OFF
# scripts/test.sh lets such tests skip. KIVO_FUZZ_SECONDS sets how long each
# fuzz target runs (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
export KIVO_REQUIRE_ALL_TESTS=${KIVO_REQUIRE_ALL_TESTS:-ON}
scripts/setup.sh
scripts/build.sh

echo "== unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/sanitize.sh

echo "== fuzzing each target briefly (${KIVO_FUZZ_SECONDS:=20} s each)"
fuzz/run.sh "$KIVO_FUZZ_SECONDS"

echo "== all tests"
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
