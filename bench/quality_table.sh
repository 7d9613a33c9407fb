#!/usr/bin/env bash
# quality_table.sh CLI [CLIPS]  -- the natural-clip table of the High-quality issue: every
# clip of ../shared/clips/make_natural_clips.sh at its rates, Standard and High, constant
# rate (MPEG-2 at 720x480/576 through mpeg2-mp-h14 with N 12, M 3; the Video CD preset for
# cuts_vcd), then the DVD preset in two passes. One line per point:
#   clip kbit/s mode video-bytes kbit/s PSNR-Y SSIM-Y seconds
set -euo pipefail
CLI=$1
CLIPS=${2:-/tmp/zentrova-clips}
HERE=$(dirname "$0")
point() {  # point CLIP KBPS MODE PRESET QUALITY [options]
    local clip=$1 kbps=$2 mode=$3 preset=$4 quality=$5
    shift 5
    echo "$clip $kbps $mode $("$HERE/quality_natural.sh" "$CLI" "$CLIPS/$clip.avi" "$preset" \
        "$kbps" "$quality" "$@" 2>/dev/null)"
}
for quality in standard high; do
    for kbps in 800 1500 3000; do
        for clip in pan_dvd cuts_dvd; do
            point "$clip" "$kbps" "$quality" mpeg2-mp-h14 "$quality" --no-vbr --fps 29.97
        done
    done
    for kbps in 1500 3000; do
        point pan_pal "$kbps" "$quality" mpeg2-mp-h14 "$quality" --no-vbr --fps 25
    done
    # The Video CD preset's own rate (1150 kbit/s): it takes no --kbps.
    echo "cuts_vcd 1150 $quality $("$HERE/quality_natural.sh" "$CLI" "$CLIPS/cuts_vcd.avi" vcd 0 \
        "$quality" 2>/dev/null)"
done
for kbps in 1500 3000; do
    for clip in pan_dvd cuts_dvd; do
        point "$clip" "$kbps" two-pass dvd high --vbr --two-pass
    done
done
