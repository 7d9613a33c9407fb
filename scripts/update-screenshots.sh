#!/usr/bin/env bash
# Regenerates the README's screenshots: runs the window tests offscreen (they encode a clip
# made with avigen through the real engines and grab each window they open) and copies the
# grabs the README shows into docs/screenshots/. Usage: scripts/update-screenshots.sh [BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target gui_tests
rm -rf "$build/gui-screenshots"
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest -L gui --output-on-failure)
# README name <- grab taken by the tests
declare -A shots=(
    [main_window]=main_window_real_encode
    [main_window_running]=main_window_real_running
    [option_dialog_mpeg1]=option_dialog_mpeg1
    [option_dialog_mpeg2]=option_dialog_mpeg2
    [icon_buttons]=icon_button_states
)
for name in "${!shots[@]}"; do
    cp "$build/gui-screenshots/${shots[$name]}.png" "$root/docs/screenshots/$name.png"
    echo "docs/screenshots/$name.png"
done
