#!/usr/bin/env bash
# Cross-builds the engine and the unit tests for arm64 (Debian's aarch64 compiler and the
# arm64 libraries of a multiarch system) in build-arm64/, and runs them under qemu-user:
# the quick unit cases, then the stream-pinning cases, whose hashes are the x86 ones for each
# arithmetic (an arm64 processor has no x86 vector unit, so the kernels run at the C level).
# Installs what is missing first. Takes a while (a full build, every test emulated), so it is
# not part of ./test.sh.
# Usage: scripts/test-arm64.sh [gtest filter]   (default: every case that runs under qemu)
set -euo pipefail
cd "$(dirname "$0")/.."

# liba52's -dev package also holds programs, so its arm64 and host copies cannot both be
# installed: installing the arm64 one would remove the host's. The arm64 build takes the
# arm64 library from the runtime package and the (architecture-free) headers from the host's.
arm64_packages=(libzimg-dev libsoxr-dev libjpeg62-turbo-dev libdv4-dev libxvidcore-dev
                libopenh264-dev libmpg123-dev liba52-0.7.4 libmp3lame-dev libgtest-dev
                libgmock-dev)
host_packages=(g++-aarch64-linux-gnu qemu-user cmake ninja-build pkg-config libcli11-dev
               liba52-0.7.4-dev)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${host_packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${arm64_packages[@]}"; do installed "$p:arm64" || missing+=("$p:arm64"); done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "need root to install: ${missing[*]}" >&2; exit 1; }
        sudo_cmd=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    dpkg --print-foreign-architectures | grep -qx arm64 ||
        "${sudo_cmd[@]}" dpkg --add-architecture arm64
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build=build-arm64
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
echo "== cross build in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake \
    -DZENTROVA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DZENTROVA_BUILD_GUI=OFF -DZENTROVA_BUILD_BENCH=OFF \
    -DA52_LIBRARY=/usr/lib/aarch64-linux-gnu/liba52-0.7.4.so >/dev/null
cmake --build "$build" -j "$(nproc)" --target unit_tests

# The slow cases are the ones ctest runs one by one; the quick run leaves them out as ctest's
# unit entries do (one list, in tests/CMakeLists.txt).
slow=$(grep -o 'gtest_filter=-[^" ]*' "$build/tests/CTestTestfile.cmake" | head -1 |
       sed 's/^gtest_filter=-//')
pinning='StreamPinning.*:AudioStreamPinning.*'
# Cases that cannot run under qemu-user, left out here only: libdv's arm64 encoder, which
# writes the DV test inputs, aborts with a smashed stack under qemu, so the DV decoding cases
# (and the cut-frame and field-order cases, which make a DV file among others) have no input.
not_under_qemu='DvDecoder.*:*CodedDvFiles*:CodedFiles.CutFramesAreDamagedNotFatal:StreamFieldOrder.GeneratedSourcesOfEachKind'

run() {  # test binary, gtest filter
    echo "== $1 ($2)" | cut -c1-150
    # The multiarch loader, as in the toolchain file (the cross toolchain's hangs in threads).
    qemu-aarch64 -L / "$build/tests/$1" --gtest_brief=1 --gtest_filter="$2"
}

failed=()
if [ $# -gt 0 ]; then
    for t in "$build"/tests/unit_*; do
        [ -x "$t" ] && { run "$(basename "$t")" "$1" || failed+=("$(basename "$t")"); }
    done
else
    start=$SECONDS
    for t in "$build"/tests/unit_*; do
        [ -x "$t" ] || continue
        name=$(basename "$t")
        run "$name" "-$slow:$not_under_qemu" || failed+=("$name")
    done
    echo "== quick unit cases took $((SECONDS - start)) s"
    # The pinned hashes are the x86 ones: every case in both arithmetics must match them.
    start=$SECONDS
    run unit_video "$pinning" || failed+=("unit_video pinning")
    run unit_audio "$pinning" || failed+=("unit_audio pinning")
    echo "== stream pinning took $((SECONDS - start)) s"
fi
if [ ${#failed[@]} -gt 0 ]; then
    echo "arm64: failed: ${failed[*]}" >&2
    exit 1
fi
echo "arm64: every test passed under qemu"
