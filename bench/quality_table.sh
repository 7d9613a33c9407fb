#!/usr/bin/env bash
# quality_table.sh [CLIPS_DIR] [BUILD_DIR] -- the video quality table on natural clips.
#
# Encodes the clips of /work/shared/clips/make_natural_clips.sh (make them first:
# `bash /work/shared/clips/make_natural_clips.sh /tmp/zentrova-clips`) at constant bit rates,
# MPEG-2 at 720x480/576 with N = 12, M = 3 and MPEG-1 at 352x240 with N = 15, M = 3, in the
# Standard and the High video quality, and prints per point:
#   PSNR-Y and SSIM-Y  decoded pictures against the source converted by ffmpeg to studio-range
#                      4:2:0 (-pix_fmt yuv420p), frames paired by index
#   PSNR-Y acc         PSNR-Y against the source converted with accurate rounding
#                      (scale=flags=accurate_rnd): ffmpeg's default conversion gives about
#                      half of all luma samples one code less than the rounded BT.601 value
#                      (MSE 0.35 against it, 0.51 against ours on pan_dvd), which lowers the
#                      PSNR-Y of any encoder that converts RGB itself, more so the finer it
#                      codes; an encoder fed ffmpeg's own conversion is not affected
#   RGB PSNR           the decoded pictures as a player shows them (ffmpeg's conversion to
#                      RGB) against the source's RGB
#   fps 1T / 2T        encoding speed on one and on two threads (the two streams must be equal)
#   kbit/s             the stream's rate over the clip
# Set POINTS to a subset ("pan_dvd:1500 cuts_vcd:600") and QUALITIES ("high") to go faster.
# SAME_INPUT=1 encodes the clip as ffmpeg converts it (an I420 AVI from -pix_fmt yuv420p, the
# reference itself) instead of the RGB clip: what an encoder fed ffmpeg's conversion gets, the
# same measures taken against the same reference.
set -euo pipefail
CLIPS=${1:-/tmp/zentrova-clips}
BUILD=${2:-build}
ENCODE=$BUILD/bench/quality_encode
[ -x "$ENCODE" ] || { echo "build the quality_encode target first ($ENCODE)" >&2; exit 1; }
POINTS=${POINTS:-"pan_dvd:800 pan_dvd:1500 pan_dvd:3000 cuts_dvd:800 cuts_dvd:1500 cuts_dvd:3000 pan_pal:1500 pan_pal:3000 cuts_vcd:600 cuts_vcd:1150"}
QUALITIES=${QUALITIES:-"standard high"}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

FF="ffmpeg -nostdin -hide_banner -nostats"
# Both inputs get the same time base and picture numbers as timestamps: decoded and
# converted timestamps differ, the picture index does not.
PAIR="settb=1/30,setpts=N"

# measure DECODED SOURCE -> "psnr_y ssim_y rgb_psnr"
measure() {
    local enc=$1 src=$2 psnr ssim rgb accurate
    psnr=$($FF -i "$enc" -i "$src" -lavfi "[0:v]$PAIR,format=yuv420p[a];[1:v]$PAIR,format=yuv420p[b];[a][b]psnr" \
        -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1)
    ssim=$($FF -i "$enc" -i "$src" -lavfi "[0:v]$PAIR,format=yuv420p[a];[1:v]$PAIR,format=yuv420p[b];[a][b]ssim" \
        -f null - 2>&1 | sed -n 's/.*SSIM Y:\([0-9.]*\).*/\1/p' | tail -1)
    rgb=$($FF -i "$enc" -i "$src" -lavfi "[0:v]$PAIR,format=rgb24[a];[1:v]$PAIR,format=rgb24[b];[a][b]psnr" \
        -f null - 2>&1 | sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -1)
    accurate=$($FF -i "$enc" -i "$src" -lavfi "[0:v]$PAIR,format=yuv420p[a];[1:v]$PAIR,scale=flags=accurate_rnd,format=yuv420p[b];[a][b]psnr" \
        -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1)
    echo "$psnr $ssim $rgb $accurate"
}

printf "| %-9s | %5s | %-8s | %7s | %6s | %7s | %10s | %6s | %6s | %6s |\n" clip kbit quality "PSNR-Y" SSIM-Y "RGB dB" "PSNR-Y acc" "fps 1T" "fps 2T" "kbit/s"
printf "|%s|\n" "-----------|-------|----------|---------|--------|---------|------------|--------|--------|--------"
for point in $POINTS; do
    clip=${point%%:*}
    kbps=${point##*:}
    src=$CLIPS/$clip.avi
    [ -f "$src" ] || { echo "missing $src" >&2; exit 1; }
    input=$src
    if [ "${SAME_INPUT:-0}" = 1 ]; then
        input=$WORK/$clip-i420.avi
        [ -f "$input" ] || $FF -loglevel error -i "$src" -an -pix_fmt yuv420p -c:v rawvideo \
            -vtag I420 "$input"
    fi
    if [ "$clip" = cuts_vcd ]; then syntax=mpeg1; n=15; else syntax=mpeg2; n=12; fi
    for quality in $QUALITIES; do
        one=$WORK/$clip-$kbps-$quality-1.mpv
        two=$WORK/$clip-$kbps-$quality-2.mpv
        fps1=$("$ENCODE" "$input" "$one" $syntax "$kbps" $n 3 "$quality" 1 | awk '{print $(NF-1)}')
        fps2=$("$ENCODE" "$input" "$two" $syntax "$kbps" $n 3 "$quality" 2 | awk '{print $(NF-1)}')
        cmp -s "$one" "$two" || echo "warning: $clip $kbps $quality: one and two threads differ" >&2
        frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$src")
        fps_src=$(ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 "$src")
        rate=$(python3 -c "import os; print(round(os.path.getsize('$one') * 8 / ($frames / ($fps_src)) / 1000))")
        read -r psnr ssim rgb accurate <<<"$(measure "$one" "$src")"
        psnr=$(printf "%.2f" "$psnr"); ssim=$(printf "%.4f" "$ssim"); rgb=$(printf "%.2f" "$rgb")
        accurate=$(printf "%.2f" "$accurate")
        printf "| %-9s | %5s | %-8s | %7s | %6s | %7s | %10s | %6s | %6s | %6s |\n" "$clip" "$kbps" "$quality" "$psnr" "$ssim" "$rgb" "$accurate" "$fps1" "$fps2" "$rate"
    done
done
