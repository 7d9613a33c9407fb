// avigen: writes test AVI files from a few options (see --help).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "avigen/avi_writer.h"
#include "avigen/mp3_audio.h"

namespace {

const char* const kUsage = R"(usage: avigen [options] OUT.avi

Picture
  --size WxH            frame size (160x120)
  --rate R[/S]          frame rate as rate/scale (25)
  --frames N            number of frames (25)
  --depth 8|16|24|32    bits per pixel; 8 is palettised, 16 is 5-5-5 (24)
  --top-down            store rows top row first (negative height)
  --rgb565              depth 16 as BI_BITFIELDS 5-6-5 instead of 5-5-5
  --fourcc XXXX         store frames coded as YUY2, YUYV, UYVY, I420, IYUV, YV12, NV12,
                        Y800, GREY, MJPG, dvsd (720x480 or 720x576), XVID, DIVX,
                        DX50, FMP4, H264, X264 or AVC1; any other code
                        declares a codec and the
                        chunks hold bytes nobody can decode
  --mjpeg KIND          jfif (default), avi1 (no Huffman tables) or fields (two AVI1
                        pictures per frame, bottom field first)
  --jpeg-quality N      quality of Motion-JPEG frames, 1..100 (90)
  --b-frames N          MPEG-4 (XVID, DIVX, DX50, FMP4): B-frames in a row, 0..4 (2)
  --packed              MPEG-4: packed chunks (reference + B-frame, then a placeholder)
  --quantiser N         MPEG-4 quantiser 1..31 (4); H.264 (H264, X264, AVC1) QP 5 * N + 4
  --empty-leading N     the first N frames are empty chunks (no picture)
  --empty-frames a,b,.. these frames are empty chunks (they repeat the frame before)
  --cuts a,b,..         scene cuts: from each of these frames on the moving picture shows
                        another scene
  --flash N[:FIRST]     white frame every N frames from FIRST, with an audio click
  --click-ms N          click length in milliseconds (2)
  --display-aspect X:Y  state the frame's display aspect in a 'vprp' header (16:9)
  --picture KIND        moving (default), bars (eight still 75 % colour bars), edge (black
                        left half, white right half, white band at x 8..11: shift checks)
                        or pan (a textured scene sliding left, see --pan-speed)
  --pan-speed N         pixels per frame of --picture pan (12)
  --pan-fields          --picture pan as an interlaced camera takes it: the odd lines half
                        a frame later than the even ones
  --pan-rise N          lines per frame --picture pan also rises by (0)

Sound
  --audio RATE:CH:BITS[:SIGNAL]
                        PCM track of 8, 16 or 24 bits at 1000..192000 Hz; SIGNAL is
                        tone, sweep, silence or noise (tone)
  --audio-tag N         format tag written for the track (1 = PCM)
  --audio-chunk N       sample frames per chunk (default: one chunk per video frame)
  --mp3 FILE[:KBPS]     also write the track (16-bit, mono or stereo) as an MP3 stream
                        made by LAME (128 kbit/s), for muxing beside the video

Layout
  --streams N           total stream count; text streams fill up to N
  --index idx1|absolute|none
                        'idx1' with offsets from 'movi' or from the file start, or none
  --opendml[=LIMIT]     OpenDML with 'indx'/'ix##' and a new RIFF part before LIMIT
                        bytes (1G; suffixes K, M, G)
  --frames-per-part N   also start a new RIFF part every N frames
  --junk-per-part N     JUNK bytes at the start of every 'AVIX' part (a hole on disk)
  --rec                 group each frame's chunks in LIST 'rec '

Damage
  --break KIND          truncated-header, truncated-data, chunk-size-past-end,
                        header-size-past-end, index-outside-file, riff-sizes-zero
)";

// Prints the message to stderr with an "avigen:" prefix and exits with status 2, so every bad
// option and every failed write ends the run with the same exit code. Being [[noreturn]] lets
// callers such as parse_breakage end without a return statement.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "avigen: %s\n", message.c_str());
    std::exit(2);
}

// Reads a decimal number with an optional binary suffix: K multiplies by 2^10, M by 2^20 and G by
// 2^30. For example "64k" gives 65536 and "1G" gives 1073741824. Any other text after the digits
// stops the run.
uint64_t parse_number(const std::string& text, const char* what) {
    if (text.empty()) die(std::string("missing number for ") + what);
    char* end = nullptr;
    // strtoull stops at the first non-digit and leaves `end` there, so whatever follows the digits
    // is treated as the suffix.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    uint64_t scale = 1;
    const std::string suffix(end);
    if (suffix == "K" || suffix == "k") {
        scale = 1ull << 10;
    } else if (suffix == "M" || suffix == "m") {
        scale = 1ull << 20;
    } else if (suffix == "G" || suffix == "g") {
        scale = 1ull << 30;
    } else if (!suffix.empty() || text[0] == '-') {
        die(std::string("bad number for ") + what + ": " + text);
    }
    return v * scale;
}

// Narrows parse_number to 32 bits, suffixes included: "3G" passes, while "4G" (2^32) stops the
// run.
uint32_t parse_u32(const std::string& text, const char* what) {
    const uint64_t v = parse_number(text, what);
    if (v > UINT32_MAX) die(std::string("number too large for ") + what + ": " + text);
    return static_cast<uint32_t>(v);
}

// Always returns at least one part. Adjacent separators give empty parts, so "1,,3" becomes {"1",
// "", "3"}, and parse_number then rejects the empty one as a missing number.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        // On the last pass `at` is npos, and substr(start, npos - start) takes everything to the
        // end of the text.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Maps each --break word to its Breakage value. An unknown word reaches die, which never returns,
// so no fallback value is needed.
avigen::Breakage parse_breakage(const std::string& kind) {
    using avigen::Breakage;
    if (kind == "truncated-header") return Breakage::truncated_header;
    if (kind == "truncated-data") return Breakage::truncated_data;
    if (kind == "chunk-size-past-end") return Breakage::chunk_size_past_end;
    if (kind == "header-size-past-end") return Breakage::header_size_past_end;
    if (kind == "index-outside-file") return Breakage::index_outside_file;
    if (kind == "riff-sizes-zero") return Breakage::riff_sizes_zero;
    die("unknown damage: " + kind);
}

}  // namespace

// Options are read left to right into one AviDesc, and a later option overwrites an earlier one,
// except for the list options, which append. After parsing, main derives the text stream count,
// writes the AVI, optionally writes the MP3 beside it and prints a summary. Exit status is 0 on
// success and 2 from die.
int main(int argc, char** argv) {
    avigen::AviDesc d;
    std::string out;
    // Zero means --streams was not given, and then extra_streams is left untouched.
    uint32_t total_streams = 0;
    std::string mp3_path;
    // Bit rate used when --mp3 is given without a :KBPS part.
    int mp3_kbps = 128;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argv entry and advances `i` past it, so the loop does not see that
        // value again as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("missing value after " + arg);
            return argv[++i];
        };
        // Returns at once, so options after --help are never checked.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--size") {
            // "320x240" splits into {"320", "240"}. Anything but exactly two parts is refused.
            const auto p = split(value(), 'x');
            if (p.size() != 2) die("--size takes WxH");
            d.video.width = parse_u32(p[0], "width");
            d.video.height = parse_u32(p[1], "height");
        } else if (arg == "--rate") {
            // "30000/1001" gives rate 30000 and scale 1001. A bare "25" gives scale 1, so frames
            // per second is rate / scale.
            const auto p = split(value(), '/');
            d.video.rate = parse_u32(p[0], "rate");
            d.video.scale = p.size() > 1 ? parse_u32(p[1], "scale") : 1;
        } else if (arg == "--display-aspect") {
            const auto p = split(value(), ':');
            if (p.size() != 2) die("--display-aspect takes X:Y");
            d.video.display_aspect_x = static_cast<uint16_t>(parse_u32(p[0], "aspect x"));
            d.video.display_aspect_y = static_cast<uint16_t>(parse_u32(p[1], "aspect y"));
        } else if (arg == "--picture") {
            const std::string kind = value();
            if (kind == "moving")
                d.video.picture = avigen::PictureKind::moving;
            else if (kind == "bars")
                d.video.picture = avigen::PictureKind::bars;
            else if (kind == "edge")
                d.video.picture = avigen::PictureKind::edge;
            else if (kind == "pan")
                d.video.picture = avigen::PictureKind::pan;
            else
                die("--picture takes moving, bars, edge or pan");
        } else if (arg == "--pan-fields") {
            d.video.pan_fields = true;
        } else if (arg == "--pan-rise") {
            d.video.pan_rise = parse_u32(value(), "pan rise");
        } else if (arg == "--pan-speed") {
            d.video.pan_speed = parse_u32(value(), "pan speed");
        } else if (arg == "--frames") {
            d.video.frames = parse_u32(value(), "frames");
        } else if (arg == "--depth") {
            d.video.depth = static_cast<uint16_t>(parse_u32(value(), "depth"));
        } else if (arg == "--top-down") {
            d.video.top_down = true;
        } else if (arg == "--rgb565") {
            d.video.rgb565 = true;
        } else if (arg == "--fourcc") {
            const std::string f = value();
            if (f.size() != 4) die("--fourcc takes four characters");
            // Packs the four characters little-endian, first character in the low byte, so "YUY2"
            // becomes 0x32595559. Casting through uint8_t keeps bytes above 0x7F from
            // sign-extending into the upper bits.
            d.video.compression = static_cast<uint32_t>(static_cast<uint8_t>(f[0])) |
                                  static_cast<uint32_t>(static_cast<uint8_t>(f[1])) << 8 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(f[2])) << 16 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(f[3])) << 24;
        } else if (arg == "--mjpeg") {
            const std::string kind = value();
            if (kind == "jfif")
                d.video.mjpeg = avigen::MjpegKind::jfif;
            else if (kind == "avi1")
                d.video.mjpeg = avigen::MjpegKind::avi1;
            else if (kind == "fields")
                d.video.mjpeg = avigen::MjpegKind::fields;
            else
                die("--mjpeg takes jfif, avi1 or fields");
        } else if (arg == "--jpeg-quality") {
            const uint32_t q = parse_u32(value(), "jpeg quality");
            // Out-of-range quality stops the run here, unlike --b-frames and --quantiser, whose
            // values are passed on unchecked.
            if (q < 1 || q > 100) die("--jpeg-quality takes 1..100");
            d.video.jpeg_quality = static_cast<int>(q);
        } else if (arg == "--b-frames") {
            d.video.b_frames = parse_u32(value(), "B-frames");
        } else if (arg == "--packed") {
            d.video.packed = true;
        } else if (arg == "--quantiser") {
            d.video.quantiser = parse_u32(value(), "quantiser");
        } else if (arg == "--empty-leading") {
            d.video.empty_leading_frames = parse_u32(value(), "empty leading frames");
        } else if (arg == "--empty-frames") {
            // Each use of --empty-frames appends to the list, so the option may be repeated.
            for (const auto& n : split(value(), ',')) {
                d.video.empty_frames.push_back(parse_u32(n, "empty frame"));
            }
        } else if (arg == "--cuts") {
            for (const auto& n : split(value(), ',')) {
                d.video.cut_frames.push_back(parse_u32(n, "cut frame"));
            }
            // frame_rgb finds a frame's scene with upper_bound on cut_frames, which needs
            // ascending order. Sorting after every --cuts keeps that true when the option is
            // repeated or its numbers come unordered.
            std::sort(d.video.cut_frames.begin(), d.video.cut_frames.end());
        } else if (arg == "--flash") {
            const auto p = split(value(), ':');
            // "10:5" flashes frames 5, 15, 25 and so on. A bare "10" leaves first_frame at
            // whatever it held before.
            d.flash.interval_frames = parse_u32(p[0], "flash interval");
            if (p.size() > 1) d.flash.first_frame = parse_u32(p[1], "first flash");
        } else if (arg == "--click-ms") {
            d.flash.click_ms = parse_u32(value(), "click length");
        } else if (arg == "--audio") {
            const auto p = split(value(), ':');
            // RATE, CH and BITS are required and SIGNAL is optional. For example
            // "48000:2:16:sweep" sets a 48 kHz stereo 16-bit sweep.
            if (p.size() < 3) die("--audio takes RATE:CH:BITS[:SIGNAL]");
            d.audio.enabled = true;
            d.audio.sample_rate = parse_u32(p[0], "sample rate");
            d.audio.channels = static_cast<uint16_t>(parse_u32(p[1], "channels"));
            d.audio.bits = static_cast<uint16_t>(parse_u32(p[2], "bits"));
            if (p.size() > 3) {
                const std::string& s = p[3];
                if (s == "tone") {
                    d.audio.signal = avigen::AudioSignal::tone;
                } else if (s == "sweep") {
                    d.audio.signal = avigen::AudioSignal::sweep;
                } else if (s == "silence") {
                    d.audio.signal = avigen::AudioSignal::silence;
                } else if (s == "noise") {
                    d.audio.signal = avigen::AudioSignal::noise;
                } else {
                    die("unknown signal: " + s);
                }
            }
        } else if (arg == "--audio-tag") {
            d.audio.format_tag = static_cast<uint16_t>(parse_u32(value(), "format tag"));
        } else if (arg == "--mp3") {
            const std::string v = value();
            // Splitting at the last colon lets the path itself contain colons: "a:b.mp3:192" gives
            // path "a:b.mp3" at 192 kbit/s.
            const size_t colon = v.rfind(':');
            mp3_path = colon == std::string::npos ? v : v.substr(0, colon);
            if (colon != std::string::npos)
                mp3_kbps = static_cast<int>(parse_u32(v.substr(colon + 1), "kbit/s"));
        } else if (arg == "--audio-chunk") {
            d.audio.chunk_frames = parse_u32(value(), "audio chunk");
        } else if (arg == "--streams") {
            total_streams = parse_u32(value(), "streams");
        } else if (arg == "--index") {
            const std::string k = value();
            if (k == "idx1") {
                d.index = avigen::IndexKind::idx1;
            } else if (k == "absolute") {
                d.index = avigen::IndexKind::idx1_absolute;
            } else if (k == "none") {
                d.index = avigen::IndexKind::none;
            } else {
                die("unknown index kind: " + k);
            }
        } else if (arg == "--opendml" || arg.rfind("--opendml=", 0) == 0) {
            d.open_dml = true;
            // "--opendml=" is 10 characters, so only a longer argument carries a limit;
            // "--opendml=512M" sets 536870912. Plain "--opendml" leaves riff_limit unchanged.
            if (arg.size() > 10) d.riff_limit = parse_number(arg.substr(10), "riff limit");
        } else if (arg == "--frames-per-part") {
            d.frames_per_part = parse_u32(value(), "frames per part");
        } else if (arg == "--junk-per-part") {
            // Uses parse_number directly, so the JUNK size may exceed 32 bits and takes K/M/G
            // suffixes.
            d.junk_per_part = parse_number(value(), "junk per part");
        } else if (arg == "--rec") {
            d.rec_lists = true;
        } else if (arg == "--break") {
            d.breakage = parse_breakage(value());
        } else if (!arg.empty() && arg[0] == '-') {
            die("unknown option " + arg + " (see --help)");
        } else if (out.empty()) {
            out = arg;
        } else {
            die("only one output file, please");
        }
    }
    if (out.empty()) die("no output file given (see --help)");
    // Video counts as one stream and --audio adds one more. For example, --streams 4 with audio
    // leaves 2 text streams, and --streams 1 with audio is refused.
    const uint32_t base_streams = 1 + (d.audio.enabled ? 1u : 0u);
    if (total_streams != 0) {
        if (total_streams < base_streams) die("--streams is below the video and audio streams");
        d.extra_streams = total_streams - base_streams;
    }
    // The AVI is written before any --mp3 check, so a run that then stops over --mp3 has already
    // left OUT.avi on disk.
    const avigen::WriteResult r = avigen::write_avi(d, out);
    if (!r.ok) die(r.error);
    if (!mp3_path.empty()) {
        if (!d.audio.enabled) die("--mp3 needs --audio");
        const std::vector<uint8_t> mp3 = avigen::mp3_stream(d, mp3_kbps);
        // mp3_stream returns an empty vector both for tracks that are not 16-bit mono or stereo
        // and when LAME setup fails; both cases land here.
        if (mp3.empty()) die("LAME cannot code this track (16-bit mono or stereo only)");
        FILE* f = std::fopen(mp3_path.c_str(), "wb");
        if (f == nullptr || std::fwrite(mp3.data(), 1, mp3.size(), f) != mp3.size())
            die("cannot write " + mp3_path);
        std::fclose(f);
    }
    // Summary of the written file, with "part" made plural unless there is exactly one RIFF part.
    std::printf("%s: %llu bytes, %u RIFF part%s\n", out.c_str(),
                static_cast<unsigned long long>(r.file_size), r.riff_parts,
                r.riff_parts == 1 ? "" : "s");
    return 0;
}
