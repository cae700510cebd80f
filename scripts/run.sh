#!/usr/bin/env bash
# The main job: set up, build the tool and the stub, make a self-extracting
# program from the bundled sample archive, and extract it with the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

mkdir -p out
build/kivosfx build -o out/sample-setup.exe --stub build/win/kivosfx-stub.exe \
  --archive samples/sample.lzh --title "Kivo SFX sample" --folder "Kivo Sample" --program-files \
  --target readme.txt --start-menu 3 --desktop 1 --send-to 0 --run readme.txt
echo "Built out/sample-setup.exe ($(stat -c %s out/sample-setup.exe) bytes)"
build/kivosfx list out/sample-setup.exe
rm -rf out/sample
build/kivosfx extract out/sample-setup.exe -C out/sample -v
echo "Extracted into out/sample:"
ls -l out/sample
