#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: a sample batch through the
# command-line encoder.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
./build/src/cli/zentrova-cli demo
