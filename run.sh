#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: generates a sample AVI (moving
# test picture with a stereo tone, 10 seconds at 29.97 fps) and encodes it to a Video CD
# and a DVD file in out/.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# Only what the sample job needs: the command-line program and the AVI generator. The
# window, the tests and the benchmarks are built by ./test.sh in the same folder.
./scripts/configure-release.sh build
cmake --build build -j "$(nproc)" --target zentrova-cli avigen

mkdir -p out
sample="$PWD/out/sample.avi"
./build/tools/avigen/avigen --size 352x240 --rate 30000/1001 --frames 300 \
    --audio 44100:2:16:sweep "$sample"
cli=./build/src/cli/zentrova-cli
"$cli" probe "$sample"
"$cli" encode "$sample" -o "$PWD/out/sample-vcd.mpg" --preset vcd --yes
"$cli" encode "$sample" -o "$PWD/out/sample-dvd.mpg" --preset dvd --yes

echo
echo "Sample source:  $sample"
echo "Video CD file:  $PWD/out/sample-vcd.mpg"
echo "DVD file:       $PWD/out/sample-dvd.mpg"
