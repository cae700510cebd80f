#!/usr/bin/env bash
# The main job: set up, build the tool and the stub (nothing else: the tests
# and kivosfx.exe are scripts/test.sh's), make a self-extracting program from
# the files in samples/source in one step, and extract it with the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --target kivosfx --target windows_stub

mkdir -p out
# The stub is found beside the tool (build/win/kivosfx-stub.exe).
build/kivosfx build -o out/sample-setup.exe -C samples/source . \
  --title "Kivo SFX sample" --folder "Kivo Sample" --program-files \
  --target readme.txt --start-menu yes --desktop no --send-to fixed-no --run readme.txt
build/kivosfx list out/sample-setup.exe
rm -rf out/sample
build/kivosfx extract out/sample-setup.exe -C out/sample -v
echo "Extracted into out/sample:"
ls -lR out/sample
