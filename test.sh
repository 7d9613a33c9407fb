#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite:
#   build/       release build with warnings as errors: unit, conformance, gui, slow tests
#                (the folder ./run.sh uses, with the same flags: its programs are not rebuilt)
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer: unit tests
#   build-tsan/  ThreadSanitizer: the worker and driver tests, the video encoder on two threads
#   build-fuzz/  clang + libFuzzer: short smoke run of every fuzz target
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
# Each stage's heading carries the seconds spent so far, so a slow stage shows in the log.
stage() { echo "== $1 (at ${SECONDS} s)"; }
configure() {  # folder, extra cmake args...
    local dir=$1; shift
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$dir" -G Ninja -DZENTROVA_WERROR=ON "${launcher[@]}" "$@" >/dev/null
}

stage "release build"
./scripts/configure-release.sh build
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

stage "address + undefined-behaviour sanitizers"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DZENTROVA_SANITIZE=address \
    -DZENTROVA_BUILD_BENCH=OFF -DZENTROVA_BUILD_GUI=OFF
cmake --build build-asan -j "$jobs" --target unit_tests
# The unit cases labelled "slow" run here too; the CLI process tests need the CLI build.
(cd build-asan && ctest --output-on-failure -j "$jobs" -L 'unit|slow' -E '^cli_')

stage "thread sanitizer (workers, driver, two-thread video encoding)"
configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DZENTROVA_SANITIZE=thread \
    -DZENTROVA_BUILD_BENCH=OFF -DZENTROVA_BUILD_GUI=OFF -DZENTROVA_BUILD_CLI=OFF
cmake --build build-tsan -j "$jobs" --target unit_app unit_video
(cd build-tsan/tests && export TSAN_OPTIONS=halt_on_error=1 &&
    ./unit_app --gtest_filter='Worker*:Driver*' &&
    ./unit_video --gtest_filter='VideoEncoder.TwoThreads*:VideoEncoder.Abort*:StreamPinning.TwoThreads*')

stage "fuzz smoke runs"
CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DZENTROVA_BUILD_FUZZ=ON -DZENTROVA_BUILD_TESTS=OFF -DZENTROVA_BUILD_BENCH=OFF \
    -DZENTROVA_BUILD_GUI=OFF -DZENTROVA_BUILD_CLI=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_targets
(cd build-fuzz && ctest --output-on-failure -L fuzz)
echo "== all suites passed in ${SECONDS} s"
