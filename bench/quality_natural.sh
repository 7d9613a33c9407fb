#!/usr/bin/env bash
# quality_natural.sh CLI CLIP PRESET KBPS QUALITY [more encode options]  (used by quality_table.sh)
# Encodes CLIP (video only) and prints "video-bytes kbit/s PSNR-Y SSIM-Y seconds": the decoded
# pictures against the source converted by ffmpeg to 4:2:0 (-pix_fmt yuv420p), paired by
# index. KBPS 0 keeps the preset's own rate; CBR unless the options say otherwise.
set -euo pipefail
CLI=$1 CLIP=$2 PRESET=$3 KBPS=$4 QUALITY=$5
shift 5
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
RATE=()
[ "$KBPS" != 0 ] && RATE=(--kbps "$KBPS")
START=$(date +%s.%N)
"$CLI" encode --preset "$PRESET" "${RATE[@]}" --video-only --quality "$QUALITY" -y -q "$@" \
    -o "$DIR/out.mpg" "$CLIP" >/dev/null
END=$(date +%s.%N)
# The video stream's own bytes (the packets' payloads), without the system layer.
BYTES=$(ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 "$DIR/out.mpg" |
    awk '{ s += $1 } END { print s }')
FRAMES=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$CLIP")
FPS=$(ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 "$CLIP")
ffmpeg -hide_banner -nostdin -v error -i "$DIR/out.mpg" -i "$CLIP" -lavfi \
    "[0:v]settb=1/30,setpts=N[a];[1:v]format=yuv420p,settb=1/30,setpts=N[b];[a]split[a1][a2];[b]split[b1][b2];[a1][b1]psnr=stats_file=$DIR/psnr.txt;[a2][b2]ssim=stats_file=$DIR/ssim.txt" \
    -f null - 
python3 - "$DIR" "$BYTES" "$FRAMES" "$FPS" "$START" "$END" <<'PY'
import sys, math, re
d, size, frames, fps, start, end = sys.argv[1:]
num, den = fps.split('/')
seconds = int(frames) * int(den) / int(num)
mse = [float(re.search(r'mse_y:([0-9.]+)', l).group(1)) for l in open(d + '/psnr.txt')]
psnr = sum(10 * math.log10(255 * 255 / max(m, 1e-10)) for m in mse) / len(mse)
ssim = [float(re.search(r'Y:([0-9.]+)', l).group(1)) for l in open(d + '/ssim.txt')]
print(f"{size} {int(size)*8/seconds/1000:.0f} {psnr:.2f} {sum(ssim)/len(ssim):.4f} {float(end)-float(start):.1f}s")
PY
