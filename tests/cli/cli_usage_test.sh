#!/usr/bin/env bash
# zentrova-cli as a user meets it: help and version texts, the preset table, progress lines
# and the summary of a job when standard error is a pipe, answers read from a pipe, and
# what `cmake --install` puts in place.
# Usage: cli_usage_test.sh CASE   (ZENTROVA_CLI and AVIGEN name the built programs;
# ZENTROVA_GUI the window, ZENTROVA_VERSION the project version, BUILD_DIR the build folder)
set -u
CLI=${ZENTROVA_CLI:?}
GEN=${AVIGEN:?}
WORK=$(mktemp -d /tmp/zentrova-usage-test.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export ZENTROVA_CONFIG_DIR=$WORK/cfg
export TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR" "$WORK/v"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # check "what" command...
    local what=$1; shift
    "$@" || fail "$what"
}
has() { grep -qE -- "$2" "$1"; }  # has FILE REGEX
lacks() { ! grep -qE -- "$2" "$1"; }
clip() { "$GEN" --size 160x120 --frames 25 --rate 25 --audio 44100:2:16 "$WORK/v/$1.avi" >/dev/null; }

case_help() {
    "$CLI" --help >"$WORK/help" 2>&1
    check "--help exits 0" [ $? -eq 0 ]
    check "help names the presets command" has "$WORK/help" "^ *presets "
    check "help points to the preset table" has "$WORK/help" "zentrova-cli presets"
    check "the demo command is not in the help" lacks "$WORK/help" "demo"
    "$CLI" encode --help >"$WORK/encode_help" 2>&1
    check "encode --help lists -q/--quiet" has "$WORK/encode_help" "--quiet"
}

case_version() {
    local out
    out=$("$CLI" --version)
    check "--version prints the project version ($out)" [ "$out" = "zentrova-cli ${ZENTROVA_VERSION:?}" ]
    if [ -n "${ZENTROVA_GUI:-}" ]; then
        # Answered before Qt starts: no display is needed.
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none "$ZENTROVA_GUI" --version)
        check "zentrova --version ($out)" [ "$out" = "zentrova $ZENTROVA_VERSION" ]
        env -u DISPLAY "$ZENTROVA_GUI" --help >"$WORK/gui_help"
        check "zentrova --help exits 0" [ $? -eq 0 ]
        check "zentrova --help prints a usage" has "$WORK/gui_help" "^Usage: zentrova"
    fi
}

case_presets() {
    "$CLI" presets >"$WORK/presets"
    check "presets exits 0" [ $? -eq 0 ]
    check "a header row" has "$WORK/presets" "^Name +Kind +Frame size +Frame rate +Video bit rate +Audio"
    # name, kind, frame size, frame rate, bit rate, audio of presets whose values are known.
    check "vcd row" has "$WORK/presets" \
        "^vcd +Video CD +352x240 or 352x288 +29.97 +CBR 1150 kbit/s, max 1151 kbit/s +224 kbit/s"
    check "dvd row" has "$WORK/presets" \
        "^dvd +DVD \(MPEG-2\) +720x480 or 720x576 +25 or 29.97 \(as the source\) +VBR, max 15000 kbit/s +224 kbit/s stereo, 112 mono"
    check "mpeg1-pal row" has "$WORK/presets" "^mpeg1-pal +MPEG-1 +source +25 +CBR 1098 kbit/s"
    check "mpeg1-auto row" has "$WORK/presets" "^mpeg1-auto +MPEG-1 +source +source +CBR by frame size"
    check "mpeg2-mp-ll row" has "$WORK/presets" "^mpeg2-mp-ll +MPEG-2 +up to 352x288 +30 +VBR, max 4000 kbit/s"
    check "fourteen presets" [ "$(grep -cE '^(mpeg|vcd|dvd)' "$WORK/presets")" -eq 14 ]
}

# --aspect by value: a display ratio for MPEG-2 presets, a pel ratio for MPEG-1 ones.
case_aspect() {
    clip a
    "$CLI" batch add "$WORK/v/a.avi" --preset dvd --aspect 16:9 --yes >"$WORK/out" 2>&1
    check "dvd --aspect 16:9 is taken: $(tail -1 "$WORK/out")" has "$WORK/out" "aspect 3 \(16:9 Display\)"
    "$CLI" batch edit 1 --preset mpeg1-pal --aspect 0.9375 --yes >"$WORK/out" 2>&1
    check "mpeg1-pal --aspect 0.9375 is taken" has "$WORK/out" "0.9375 - CCIR601 625 lines"
    "$CLI" batch edit 1 --aspect 16:9 --yes >"$WORK/out" 2>&1
    check "an MPEG-1 job refuses 16:9" [ $? -ne 0 ]
    check "saying what it takes" has "$WORK/out" "--aspect 16:9: MPEG-1 presets take a pel ratio"
    "$CLI" batch edit 1 --preset dvd --aspect 2 --yes >"$WORK/out" 2>&1
    check "an entry number still works" has "$WORK/out" "4:3 Display"
}

# A small encode with standard error on a pipe: labelled lines per tenth, then the summary.
case_progress_pipe() {
    clip a
    (cd "$WORK/v" && "$CLI" encode a.avi -o a.mpg --yes >"$WORK/out" 2>"$WORK/err")
    check "the encode succeeds" [ $? -eq 0 ]
    local stage
    # A short clip's stages report few steps: per stage a line per tenth reached, rising,
    # ending at 100%; the multiplexer's passes are stages of their own.
    for stage in Video Audio "Multiplex: scanning video" "Multiplex: scanning audio" \
        "Multiplex: writing"; do
        grep -E "^$stage [0-9]+%$" "$WORK/err" | sed 's/.* //; s/%//' >"$WORK/tenths"
        check "$stage has progress lines" [ -s "$WORK/tenths" ]
        check "$stage lines are tenths" [ -z "$(grep -vE '^(10|20|30|40|50|60|70|80|90|100)$' "$WORK/tenths")" ]
        check "$stage lines rise" cmp -s "$WORK/tenths" <(sort -nu "$WORK/tenths")
        case $stage in *scanning*) ;;  # a scan may end just short of 100%
            *) check "$stage ends at 100%" [ "$(tail -1 "$WORK/tenths")" = 100 ] ;;
        esac
    done
    check "no bare percentage line" lacks "$WORK/err" "^[0-9]+%$"
    check "no developer's line on stderr" lacks "$WORK/err" "absthr"
    check "no terminal codes on a pipe" lacks "$WORK/err" $'\033'
    check "stages in order" [ "$(sed 's/ [0-9]*%$//' "$WORK/err" | grep -E '^(Video|Audio|Multiplex)' | uniq | tr '\n' '/')" = \
        "Video/Audio/Multiplex: scanning video/Multiplex: scanning audio/Multiplex: writing/" ]
    # Done: PATH  SIZE MB  DURATION s  RATE kbit/s  FPS fps  SPEEDx real time
    local line size
    line=$(grep '^Done: ' "$WORK/out")
    check "one summary line ($line)" [ "$(grep -c '^Done: ' "$WORK/out")" -eq 1 ]
    check "the summary is the last line" [ "$(tail -1 "$WORK/out")" = "$line" ]
    check "the summary names the file" grep -qF "Done: $WORK/v/a.mpg  " <<<"$line"
    size=$(stat -c %s "$WORK/v/a.mpg")
    check "the size in MB ($size bytes)" grep -qF "  $(awk -v b="$size" 'BEGIN { printf "%.2f MB", b / 1e6 }')  " <<<"$line"
    check "25 frames at 25 fps last 1.00 s" grep -qF "  1.00 s  " <<<"$line"
    check "the rate is the size over the duration" \
        grep -qF "  $(awk -v b="$size" 'BEGIN { printf "%.0f kbit/s", b * 8 / 1000 }')  " <<<"$line"
    check "speed in fps and x real time" grep -qE "  [0-9.]+ fps  [0-9.]+x real time$" <<<"$line"
}

# --progress json: every line of standard error is a JSON object; the stages come in order,
# each one's percentages rise, and the done event's figures are the file's (and ffprobe's).
case_progress_json() {
    clip a
    (cd "$WORK/v" && "$CLI" encode a.avi -o a.mpg --yes --progress json >"$WORK/out" 2>"$WORK/err")
    check "the encode succeeds" [ $? -eq 0 ]
    local probed=""
    command -v ffprobe >/dev/null &&
        probed=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$WORK/v/a.mpg")
    python3 - "$WORK/err" "$WORK/v/a.mpg" "$probed" <<'PY' >"$WORK/json_check" 2>&1
import json, os, sys
err, target, probed = sys.argv[1], sys.argv[2], sys.argv[3]
events = [json.loads(line) for line in open(err) if line.strip()]
stages = [e["stage"] for e in events if e["event"] == "stage"]
want = ["Video", "Audio", "Multiplex", "Multiplex: scanning video",
        "Multiplex: scanning audio", "Multiplex: writing"]
assert stages == want, stages
last = {}
for e in events:
    if e["event"] == "progress":
        assert 0 < e["percent"] <= 100, e
        assert e["percent"] > last.get(e["stage"], 0), e
        last[e["stage"]] = e["percent"]
done = [e for e in events if e["event"] == "done"]
assert len(done) == 1 and events[-1] is done[0], done
d = done[0]
assert d["file"] == target, d
assert d["bytes"] == os.path.getsize(target), d
assert d["frames"] == 25 and abs(d["duration_s"] - 1.0) < 1e-6, d
assert abs(d["kbit_per_s"] - d["bytes"] * 8 / 1000 / d["duration_s"]) < 0.1, d
assert d["fps"] > 0 and d["speed"] > 0, d
# The container's duration says the same within a frame.
if probed:
    assert abs(float(probed) - d["duration_s"]) <= 0.04 + 1e-9, (probed, d)
PY
    check "the JSON events hold: $(cat "$WORK/json_check")" [ ! -s "$WORK/json_check" ]
    check "the summary line is still on stdout" has "$WORK/out" "^Done: "
}

case_quiet() {
    clip a
    (cd "$WORK/v" && "$CLI" encode a.avi -o a.mpg --yes --quiet >"$WORK/out" 2>"$WORK/err")
    check "the quiet encode succeeds" [ $? -eq 0 ]
    check "no progress line" lacks "$WORK/err" "%"
    check "the summary still appears" has "$WORK/out" "^Done: "
}

# The question about an existing target, answered from a pipe, from nothing, and by --yes.
case_piped_answer() {
    clip a
    echo old >"$WORK/v/a.mpg"
    (cd "$WORK/v" && echo n | "$CLI" encode a.avi -o a.mpg >"$WORK/out" 2>"$WORK/err")
    check "a piped n refuses" [ $? -ne 0 ]
    check "the question was asked, the piped answer shown" has "$WORK/err" "Do you want to create it\? \[y/N\] n$"
    check "the file is untouched after n" [ "$(cat "$WORK/v/a.mpg")" = old ]
    (cd "$WORK/v" && "$CLI" encode a.avi -o a.mpg </dev/null >"$WORK/out" 2>&1)
    check "no input answers No" [ $? -ne 0 ]
    check "the file is untouched without input" [ "$(cat "$WORK/v/a.mpg")" = old ]
    (cd "$WORK/v" && echo y | "$CLI" encode a.avi -o a.mpg >"$WORK/out" 2>"$WORK/err")
    check "a piped y is read" [ $? -eq 0 ]
    check "the file is replaced" [ "$(head -c 4 "$WORK/v/a.mpg" | od -An -tx1 | tr -d ' ')" = 000001ba ]
    check "and the job summed up" has "$WORK/out" "^Done: "
}

# `cmake --install` into a staging folder: both programs, both man pages, the bash
# completion, the licence.
case_verify_and_plan() {
    clip v
    "$CLI" encode "$WORK/v/v.avi" -o "$WORK/v/v.m1v" --preset mpeg1-pal --video-only --yes --quiet \
        >/dev/null 2>&1
    "$CLI" verify "$WORK/v/v.m1v" >"$WORK/verify"
    check "verify of a good stream exits 0" [ $? -eq 0 ]
    check "a table row per check" has "$WORK/verify" "^  VBV buffer +pass "
    check "the result line" has "$WORK/verify" "^Result: pass$"
    "$CLI" verify --target dvd --json "$WORK/v/v.m1v" >"$WORK/verify_json"
    check "an elementary stream is no DVD (exit 1)" [ $? -eq 1 ]
    check "JSON names the failed rule" has "$WORK/verify_json" \
        '"name": "DVD packs", "passed": false, "position": 0'
    "$CLI" verify "$WORK/v/v.avi" >/dev/null
    check "an AVI file fails (exit 1)" [ $? -eq 1 ]
    "$CLI" plan --disc dvd5 "$WORK/v/v.avi" >"$WORK/plan"
    check "plan exits 0" [ $? -eq 0 ]
    check "plan prints the rate" has "$WORK/plan" "^dvd5: .* video [0-9]+ kbit/s on average"
    "$CLI" plan --disc dvd7 "$WORK/v/v.avi" >/dev/null 2>&1
    check "plan refuses an unknown disc" [ $? -ne 0 ]
    # --apply: a job whose preset takes a rate gets the plan's (within the preset's limit).
    "$CLI" batch add "$WORK/v/v.avi" --preset mpeg2-hp-ml --no-vbr >/dev/null 2>&1
    "$CLI" plan --disc dvd9 "$WORK/v/v.avi" --apply >"$WORK/apply" 2>&1
    check "plan --apply exits 0" [ $? -eq 0 ]
    check "the job takes the rate" has "$WORK/apply" "^Set [0-9]+ kbit/s \(constant rate\) on 1 job"
    check "the edit says what changed" has "$WORK/apply" "Video bit rate: CBR [0-9]+ kbit/s -> CBR [0-9]+ kbit/s"
}

case_install() {
    cmake --install "${BUILD_DIR:?}" --prefix "$WORK/root" >/dev/null
    check "cmake --install succeeds" [ $? -eq 0 ]
    check "zentrova-cli is installed" [ -x "$WORK/root/bin/zentrova-cli" ]
    check "it runs from there" [ "$("$WORK/root/bin/zentrova-cli" --version)" = "zentrova-cli ${ZENTROVA_VERSION:?}" ]
    check "its man page" [ -s "$WORK/root/share/man/man1/zentrova-cli.1" ]
    check "the man page carries the version" has "$WORK/root/share/man/man1/zentrova-cli.1" "Zentrova $ZENTROVA_VERSION"
    check "the licence" [ -s "$WORK/root/share/doc/zentrova/LICENSE" ]
    check "the bash completion" [ -s "$WORK/root/share/bash-completion/completions/zentrova-cli" ]
    check "the completion loads" bash -c "_init_completion() { :; }; . '$WORK/root/share/bash-completion/completions/zentrova-cli' && complete -p zentrova-cli"
    if [ -n "${ZENTROVA_GUI:-}" ]; then
        check "the window is installed" [ -x "$WORK/root/bin/zentrova" ]
        check "the window's man page" [ -s "$WORK/root/share/man/man1/zentrova.1" ]
    fi
    if command -v groff >/dev/null; then
        local page
        for page in "$WORK"/root/share/man/man1/*.1; do
            groff -man -Tutf8 -ww -z "$page" 2>"$WORK/groff"
            check "$(basename "$page") renders without warnings: $(cat "$WORK/groff")" [ ! -s "$WORK/groff" ]
        done
    fi
}

"case_$1"
[ $failures -eq 0 ] && echo "PASS: $1"
exit $((failures > 0))
