#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quiet and quick when they are
# all there already. Runs as root (CI) or through sudo when available.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
    libzimg-dev libsoxr-dev libjpeg62-turbo-dev libdv4-dev libxvidcore-dev libopenh264-dev
    libmpg123-dev liba52-0.7.4-dev libmp3lame-dev
    ffmpeg mpeg2dec mpg123 dvdauthor vcdimager genisoimage parallel
    qt6-base-dev qt6-base-dev-tools libgl-dev xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
