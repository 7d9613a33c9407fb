#!/usr/bin/env bash
# Configures the release build folder that ./run.sh and ./test.sh share: the same flags in
# both, so neither throws the other's objects away (run.sh builds the programs, test.sh the
# rest on top). ccache, when installed, keeps rebuilds of other folders cheap too.
# Usage: scripts/configure-release.sh [FOLDER]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Line tables only (-g1): backtraces keep their files and lines, and the compiler spends a
# quarter less time than with full debug information.
cmake -S . -B "${1:-build}" -G Ninja -DZENTROVA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "${launcher[@]}" >/dev/null
