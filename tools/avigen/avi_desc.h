#pragma once

// What avigen writes: a small description of a test AVI file.

#include <cstdint>
#include <string>
#include <vector>

namespace avigen {

constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

enum class AudioSignal {
    tone,     // a sine per channel: 440 Hz, 660 Hz, 880 Hz, ... (channel c: 220 * (c + 2) Hz)
    sweep,    // one sine sweeping 50 Hz up to min(8 kHz, rate / 2.2) over the clip
    silence,  // all zero (8-bit: 128)
    noise,    // deterministic white noise, different per channel
};

enum class IndexKind {
    idx1,           // 'idx1' with offsets from the 'movi' FOURCC (the usual form)
    idx1_absolute,  // 'idx1' with offsets from the start of the file
    none,           // no index: readers must walk 'movi'
};

// Deliberate damage, applied after the file is written.
enum class Breakage {
    none,
    truncated_header,      // cut inside the stream headers
    truncated_data,        // cut in the middle of a video frame halfway through the clip
    chunk_size_past_end,   // the size field of the middle video chunk points far past the end
    header_size_past_end,  // the size field of the video format ('strf') points past the end
    index_outside_file,    // every 'idx1' offset points beyond the end of the file
    riff_sizes_zero,       // RIFF and 'movi' sizes left at 0, as an interrupted capture does
};

enum class PictureKind {
    moving,  // gradients, a checker band, a bar and a disc, all moving
    bars,    // eight still 75 % colour bars: white, yellow, cyan, green, magenta, red, blue, black
    edge,    // still: black left half, white right half, and a white column band at x 8..11
    pan,     // a still textured scene sliding left by pan_speed pixels per frame (a camera pan)
};

// How Motion-JPEG frames are stored.
enum class MjpegKind {
    jfif,    // one JPEG picture per frame, with its Huffman tables
    avi1,    // an 'AVI1' APP0 segment and no Huffman tables (the decoder supplies them)
    fields,  // two 'AVI1' pictures per frame, bottom field then top field (as ffmpeg reads them)
};

struct VideoDesc {
    uint32_t width = 160;
    uint32_t height = 120;
    uint32_t rate = 25;  // frames per second = rate / scale
    uint32_t scale = 1;
    uint32_t frames = 25;
    uint16_t depth = 24;    // 8 (palettised), 16 (5-5-5), 24 or 32 bits per pixel
    bool top_down = false;  // negative biHeight: rows stored top row first
    bool rgb565 = false;    // depth 16 as BI_BITFIELDS 5-6-5 (readers widen it to 24 bits)
    // 0: uncompressed. A code avigen can write (YUY2, YUYV, UYVY, I420, IYUV, YV12, NV12,
    // Y800, GREY, MJPG, dvsd at 720x480 or 720x576, XVID, DIVX, DX50, FMP4, H264, X264, AVC1
    // at even sizes) stores the picture coded that way; any other
    // code ('cvid') declares a codec and the chunks hold filler bytes that no reader can decode.
    uint32_t compression = 0;
    MjpegKind mjpeg = MjpegKind::jfif;
    // MPEG-4 ASP ('XVID', 'DIVX', 'DX50', 'FMP4'): B-frames between references and packed
    // chunks (a reference and the B-frame before it in one chunk, then a placeholder).
    uint32_t b_frames = 2;
    bool packed = false;
    uint32_t quantiser = 4;  // MPEG-4 quantiser; H.264 uses 5 * quantiser + 4
    int jpeg_quality = 90;
    uint32_t empty_leading_frames = 0;   // the first frames are empty chunks (no picture)
    std::vector<uint32_t> empty_frames;  // further empty chunks (they repeat the frame before)
    // A 'vprp' header stating the frame's display aspect x:y (16:9 for anamorphic
    // captures); 0:0 writes none.
    uint16_t display_aspect_x = 0;
    uint16_t display_aspect_y = 0;
    PictureKind picture = PictureKind::moving;
    uint32_t pan_speed = 12;  // PictureKind::pan: pixels per frame
    // PictureKind::pan: the odd lines (bottom field) are taken half a frame later than the
    // even ones, as an interlaced camera does: moving edges comb.
    bool pan_fields = false;
    // PictureKind::pan: lines per frame the scene also rises by, both fields alike. An odd rise
    // with pan_fields leaves a frame's lines no frame vector predicts: each field then finds
    // its motion in the other field of the picture before.
    uint32_t pan_rise = 0;
    // Scene cuts of the moving picture: from each of these frames on (ascending) the picture
    // shows another scene (its shapes elsewhere, its colours swapped round).
    std::vector<uint32_t> cut_frames;
};

struct AudioDesc {
    bool enabled = false;
    uint16_t channels = 2;  // 1..8
    uint16_t bits = 16;     // 8 (unsigned), 16 or 24 (signed)
    uint32_t sample_rate = 44100;
    AudioSignal signal = AudioSignal::tone;
    uint16_t format_tag = 1;    // written as is; the data stay PCM bytes
    uint32_t chunk_frames = 0;  // sample frames per chunk; 0: one chunk per video frame
};

// White flash frames with audio clicks at the same instants (A/V sync tests).
struct FlashDesc {
    uint32_t interval_frames = 0;  // 0: no flashes
    uint32_t first_frame = 0;
    uint32_t click_ms = 2;  // click length; the click starts on the flash's first sample
};

struct AviDesc {
    VideoDesc video;
    AudioDesc audio;
    FlashDesc flash;
    uint32_t extra_streams = 0;  // text streams after video and audio (one short chunk each)
    IndexKind index = IndexKind::idx1;
    bool open_dml = false;             // OpenDML: 'indx'/'ix##' indexes, 'AVIX' parts
    uint64_t riff_limit = 1ull << 30;  // OpenDML: start a new RIFF part before this size
    uint32_t frames_per_part = 0;      // OpenDML: also start a new part every N frames
    uint64_t junk_per_part = 0;        // OpenDML: JUNK bytes opening every 'AVIX' part's
                                       // 'movi' (a hole on disk), to reach 4 GiB cheaply
    bool rec_lists = false;            // group each frame's chunks in a LIST 'rec '
    Breakage breakage = Breakage::none;
};

// Empty when the description can be written, else what is wrong with it.
std::string check_desc(const AviDesc& desc);

}  // namespace avigen
