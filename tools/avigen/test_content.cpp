/*
 * Builds all test content from the AviDesc and a frame or sample index alone: RGB pictures
 * (moving, bars, edge, pan or a white flash), those pictures as they come back after depth
 * reduction, uncompressed DIB frame chunks, and PCM audio. Nothing keeps state between calls, so
 * any frame or audio range can be rebuilt independently. Empty frames reuse the nearest earlier
 * shown frame via shown_frame. Flash frames link picture and sound: each gets a click at the
 * sample position audio_position_of_frame gives it.
 */
#include "avigen/test_content.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace avigen {

namespace {

// 0..255..0 over a period of 512.
uint32_t triangle(uint32_t v) {
    // Masking to 9 bits makes the period 512; for example 300 maps to 511 - 300 = 211.
    v &= 511;
    return v < 256 ? v : 511 - v;
}

uint8_t clamp8(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

uint8_t palette_index(uint8_t r, uint8_t g, uint8_t b) {
    // Rounds red to 0..5, green to 0..6 and blue to 0..5, then builds the index as ri*42 + gi*6 +
    // bi, giving 252 colours. For example (255, 128, 0) gives ri=5, gi=3, bi=0, so index 228.
    const int ri = (r * 5 + 127) / 255, gi = (g * 6 + 127) / 255, bi = (b * 5 + 127) / 255;
    return static_cast<uint8_t>(ri * 42 + gi * 6 + bi);
}

uint16_t pack555(uint8_t r, uint8_t g, uint8_t b) {
    // 5-5-5 layout with the top bit left clear: red in bits 10..14, green in 5..9, blue in 0..4.
    return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}
uint8_t widen5(uint32_t v) {
    // Copies the top bits into the low bits so the full range survives: 31 becomes 248|7 = 255 and
    // 0 stays 0. widen6 does the same for 6 bits (63 gives 255).
    return static_cast<uint8_t>(v << 3 | v >> 2);
}
uint8_t widen6(uint32_t v) {
    return static_cast<uint8_t>(v << 2 | v >> 4);
}
uint16_t pack565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

uint32_t row_stride(uint32_t width, uint32_t bits) {
    // Rounds each row up to a multiple of 4 bytes. For example 161 pixels at 24 bits is 3864 bits,
    // which rounds up to 121 words, so 484 bytes.
    return (width * bits + 31) / 32 * 4;
}

// The well-known splitmix64 mixer, used as a stateless hash so noise depends only on its input.
uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Smooth value noise: random levels on a grid of `cell` pixels, bilinearly interpolated.
int value_noise(int64_t x, int64_t y, int cell, uint64_t seed) {
    // Floor division, so negative coordinates fall into the cell to their left: x = -1 with cell
    // 24 gives gx = -1 and fx = 23.
    const int64_t gx = x >= 0 ? x / cell : (x - cell + 1) / cell;
    const int64_t gy = y >= 0 ? y / cell : (y - cell + 1) / cell;
    const int fx = static_cast<int>(x - gx * cell);
    const int fy = static_cast<int>(y - gy * cell);
    auto level = [seed](int64_t u, int64_t v) {
        return static_cast<int>(splitmix64(seed ^ (static_cast<uint64_t>(u) * 0x1F1F1F1Full) ^
                                           (static_cast<uint64_t>(v) << 32)) &
                                255);
    };
    const int top = level(gx, gy) * (cell - fx) + level(gx + 1, gy) * fx;
    const int bottom = level(gx, gy + 1) * (cell - fx) + level(gx + 1, gy + 1) * fx;
    // Blends the four corner levels by their distances to the corners; the result stays within
    // 0..255.
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

// The pan scene at scene coordinates (x, y): two octaves of noise per channel, like a
// photograph's mix of broad areas and detail.
void pan_scene(int64_t x, int64_t y, uint8_t* p) {
    for (int c = 0; c < 3; ++c) {
        // 24-pixel cells give broad areas and 6-pixel cells give detail. Each channel uses its own
        // seeds so the channels differ. The sum ranges from -32 to 286 and is clamped.
        const int coarse = value_noise(x, y, 24, 11 + c);
        const int fine = value_noise(x, y, 6, 101 + c);
        p[c] = clamp8(coarse * 3 / 4 + fine / 2 - 32);
    }
}

}  // namespace

std::vector<uint8_t> palette_rgbquad() {
    std::vector<uint8_t> p(256 * 4, 0);
    // Entries are stored B, G, R, 0 in the same order palette_index numbers them. Index 228
    // unpacks to ri=5, gi=3, bi=0, which is (255, 127, 0).
    for (int i = 0; i < 252; ++i) {
        const int ri = i / 42, gi = (i / 6) % 7, bi = i % 6;
        p[4 * i + 0] = static_cast<uint8_t>(bi * 255 / 5);
        p[4 * i + 1] = static_cast<uint8_t>(gi * 255 / 6);
        p[4 * i + 2] = static_cast<uint8_t>(ri * 255 / 5);
    }
    // The last four entries are greys that palette_index never produces, because its largest index
    // is 251.
    for (int i = 252; i < 256; ++i) {
        const auto v = static_cast<uint8_t>((i - 251) * 51);  // 51, 102, 153, 204
        p[4 * i + 0] = p[4 * i + 1] = p[4 * i + 2] = v;
    }
    return p;
}

// An interval of 0 turns flashes off. Interval 10 starting at 5 flashes frames 5, 15, 25 and so
// on.
bool is_flash_frame(const AviDesc& desc, uint32_t n) {
    const FlashDesc& f = desc.flash;
    return f.interval_frames != 0 && n >= f.first_frame &&
           (n - f.first_frame) % f.interval_frames == 0;
}

// Built in ascending order; click_positions, in_click and pcm_bytes depend on that when they call
// upper_bound.
std::vector<uint32_t> flash_frames(const AviDesc& desc) {
    std::vector<uint32_t> out;
    for (uint32_t n = 0; n < desc.video.frames; ++n) {
        if (is_flash_frame(desc, n)) out.push_back(n);
    }
    return out;
}

bool is_empty_frame(const AviDesc& desc, uint32_t n) {
    const VideoDesc& v = desc.video;
    return n < v.empty_leading_frames ||
           std::find(v.empty_frames.begin(), v.empty_frames.end(), n) != v.empty_frames.end();
}

// Walks back to the nearest non-empty frame. It returns -1 when frame n and every frame before it
// are empty, as for frames 0..2 with --empty-leading 3.
int64_t shown_frame(const AviDesc& desc, uint32_t n) {
    for (int64_t k = n; k >= 0; --k) {
        if (!is_empty_frame(desc, static_cast<uint32_t>(k))) return k;
    }
    return -1;
}

std::vector<uint8_t> frame_rgb(const AviDesc& desc, uint32_t n) {
    const uint32_t w = desc.video.width, h = desc.video.height;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    // A flash frame is plain white whatever picture kind is chosen.
    if (is_flash_frame(desc, n)) {
        std::fill(rgb.begin(), rgb.end(), uint8_t{255});
        return rgb;
    }
    if (desc.video.picture == PictureKind::pan) {
        // The scene slides n * pan_speed pixels per frame. With pan_fields, odd rows sit half a
        // frame further on (6 pixels at speed 12), and every row rises by n * pan_rise.
        const int64_t frame_shift = static_cast<int64_t>(n) * desc.video.pan_speed;
        for (uint32_t y = 0; y < h; ++y) {
            const int64_t shift =
                frame_shift + (desc.video.pan_fields && (y & 1) ? desc.video.pan_speed / 2 : 0);
            for (uint32_t x = 0; x < w; ++x)
                pan_scene(static_cast<int64_t>(x) + shift,
                          static_cast<int64_t>(y) + static_cast<int64_t>(n) * desc.video.pan_rise,
                          rgb.data() + (static_cast<size_t>(y) * w + x) * 3);
        }
        return rgb;
    }
    if (desc.video.picture != PictureKind::moving) {
        // 75 % bars: no channel at full scale, so a wrong range shows as well as a wrong hue.
        static constexpr uint8_t kBars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191},
                                                {0, 191, 0},     {191, 0, 191}, {191, 0, 0},
                                                {0, 0, 191},     {0, 0, 0}};
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
                if (desc.video.picture == PictureKind::bars) {
                    // Splits the width into eight equal bars. At w = 160, x = 25 falls in bar 1;
                    // the min keeps the index in range.
                    const uint8_t* c = kBars[std::min<uint32_t>(7, x * 8 / w)];
                    p[0] = c[0], p[1] = c[1], p[2] = c[2];
                } else {
                    const bool white = x >= w / 2 || (x >= 8 && x < 12);
                    p[0] = p[1] = p[2] = white ? 255 : 0;
                }
            }
        }
        return rgb;
    }
    // Each scene runs the same motion from another starting point, with its colour channels
    // rotated, so no picture of one scene resembles one of another.
    const uint32_t scene = static_cast<uint32_t>(
        std::upper_bound(desc.video.cut_frames.begin(), desc.video.cut_frames.end(), n) -
        desc.video.cut_frames.begin());
    // Offsets each scene's motion by 37 frames so scenes start from different points.
    n += scene * 37;
    const int radius = static_cast<int>(std::max<uint32_t>(2, std::min(w, h) / 8));
    const int cx = static_cast<int>(w / 4 + triangle(n * 16) * (w / 2) / 255);
    const int cy = static_cast<int>(h / 4 + triangle(n * 11 + 128) * (h / 2) / 255);
    const uint32_t bar_width = std::max<uint32_t>(2, w / 16);
    const uint32_t bar_x = (n * 5) % w;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            int r = static_cast<int>(triangle(x * 512 / w + n * 6));
            int g = static_cast<int>(triangle(y * 512 / h + n * 4));
            int b = static_cast<int>(triangle((x + y) * 2 + n * 10) / 2 + 64);
            // A band of fine checker texture that scrolls sideways.
            if (y >= h / 3 && y < 2 * h / 3 && (((x + n * 2) / 4 + y / 4) & 1)) {
                r -= 48;
                g -= 48;
                b -= 48;
            }
            // A bar sweeping to the right, with horizontal stripes.
            if (x - bar_x < bar_width) {
                const bool stripe = (y / 3) & 1;
                r = stripe ? 20 : 230;
                g = stripe ? 40 : 230;
                b = 200;
            }
            // A disc moving on a Lissajous-like path, with a dark rim.
            const int dx = static_cast<int>(x) - cx, dy = static_cast<int>(y) - cy;
            const int d2 = dx * dx + dy * dy;
            if (d2 <= radius * radius) {
                // The rim is the outer ring about 2 pixels wide; at the minimum radius of 2,
                // everything but the centre pixel is rim.
                const bool rim = d2 > (radius - 2) * (radius - 2);
                r = rim ? 30 : 255;
                g = rim ? 20 : 220;
                b = rim ? 10 : 40;
            }
            uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
            p[0] = clamp8(r);
            p[1] = clamp8(g);
            p[2] = clamp8(b);
            // Rotates the channels left by scene % 3: scene 1 stores (g, b, r).
            std::rotate(p, p + scene % 3, p + 3);
        }
    }
    return rgb;
}

// Gives the colours a reader gets back from the stored pixels: palette entries at depth 8, widened
// 5- or 6-bit values at depth 16, and the picture unchanged at other depths.
std::vector<uint8_t> stored_rgb(const AviDesc& desc, uint32_t n) {
    std::vector<uint8_t> rgb = frame_rgb(desc, n);
    const std::vector<uint8_t> palette = palette_rgbquad();
    for (size_t i = 0; i < rgb.size(); i += 3) {
        uint8_t& r = rgb[i];
        uint8_t& g = rgb[i + 1];
        uint8_t& b = rgb[i + 2];
        switch (desc.video.depth) {
            case 8: {
                const uint8_t k = palette_index(r, g, b);
                r = palette[4 * k + 2];
                g = palette[4 * k + 1];
                b = palette[4 * k];
                break;
            }
            case 16:
                r = widen5(r >> 3);
                g = desc.video.rgb565 ? widen6(g >> 2) : widen5(g >> 3);
                b = widen5(b >> 3);
                break;
            default:
                break;
        }
    }
    return rgb;
}

// Rows of frame n at the file's depth, bottom row first, padded to 4 bytes.
std::vector<uint8_t> bottom_up_rows(const AviDesc& desc, uint32_t n) {
    // Packs each pixel at the file's depth: palette index, little-endian 16-bit word, B,G,R, or,
    // for any other depth, B,G,R,0.
    const uint32_t w = desc.video.width, h = desc.video.height, bits = desc.video.depth;
    const uint32_t stride = row_stride(w, bits);
    const std::vector<uint8_t> rgb = frame_rgb(desc, n);
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        // Picture row y is stored at row h-1-y, because the DIB is bottom-up.
        uint8_t* row = rows.data() + static_cast<size_t>(h - 1 - y) * stride;
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
            switch (bits) {
                case 8:
                    row[x] = palette_index(p[0], p[1], p[2]);
                    break;
                case 16: {
                    const uint16_t v =
                        desc.video.rgb565 ? pack565(p[0], p[1], p[2]) : pack555(p[0], p[1], p[2]);
                    row[2 * x] = static_cast<uint8_t>(v);
                    row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                    break;
                }
                case 24:
                    row[3 * x] = p[2];
                    row[3 * x + 1] = p[1];
                    row[3 * x + 2] = p[0];
                    break;
                default:
                    row[4 * x] = p[2];
                    row[4 * x + 1] = p[1];
                    row[4 * x + 2] = p[0];
                    row[4 * x + 3] = 0;
                    break;
            }
        }
    }
    return rows;
}

// Only uncompressed video (compression 0) gets a chunk here; it is empty when no frame has been
// shown yet. An empty frame repeats the pixels of its shown frame. The result is a 40-byte header,
// a 256-entry palette at depth 8, then the rows.
std::vector<uint8_t> frame_dib(const AviDesc& desc, uint32_t n) {
    const int64_t shown = shown_frame(desc, n);
    if (shown < 0 || desc.video.compression != 0) return {};
    const uint32_t w = desc.video.width, h = desc.video.height;
    // With rgb565 the chunk is a 24-bit DIB holding the colours a 5-6-5 decode would give, taken
    // from stored_rgb.
    const uint32_t bits = desc.video.rgb565 ? 24 : desc.video.depth;
    const uint32_t stride = row_stride(w, bits);
    std::vector<uint8_t> dib(40, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Header fields: size 40, width, a positive height (bottom-up rows), planes 1 at offset 12,
    // bit count at 14, image size at 20, and colours used at 32. Compression at 16 stays 0.
    put32(0, 40);
    put32(4, w);
    put32(8, h);
    dib[12] = 1;
    dib[14] = static_cast<uint8_t>(bits);
    put32(20, stride * h);
    if (bits == 8) {
        put32(32, 256);
        const std::vector<uint8_t> palette = palette_rgbquad();
        dib.insert(dib.end(), palette.begin(), palette.end());
    }
    if (desc.video.rgb565) {
        const std::vector<uint8_t> rgb = stored_rgb(desc, static_cast<uint32_t>(shown));
        std::vector<uint8_t> rows(static_cast<size_t>(stride) * h, 0);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = rows.data() + static_cast<size_t>(h - 1 - y) * stride;
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
                row[3 * x] = p[2];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[0];
            }
        }
        dib.insert(dib.end(), rows.begin(), rows.end());
        return dib;
    }
    const std::vector<uint8_t> rows = bottom_up_rows(desc, static_cast<uint32_t>(shown));
    dib.insert(dib.end(), rows.begin(), rows.end());
    return dib;
}

// ---- audio ----

uint64_t audio_position_of_frame(const AviDesc& desc, uint32_t n) {
    // Rounds down. At 25 fps and 48000 Hz, frame 3 starts at 3 * 48000 / 25 = 5760.
    const VideoDesc& v = desc.video;
    return static_cast<uint64_t>(n) * v.scale * desc.audio.sample_rate / v.rate;
}

// The track ends where frame `frames` would start; it is 0 without --audio.
uint64_t audio_length(const AviDesc& desc) {
    if (!desc.audio.enabled) return 0;
    return audio_position_of_frame(desc, desc.video.frames);
}

std::vector<uint64_t> click_positions(const AviDesc& desc) {
    std::vector<uint64_t> out;
    for (uint32_t n : flash_frames(desc)) out.push_back(audio_position_of_frame(desc, n));
    return out;
}

uint32_t click_length(const AviDesc& desc) {
    // At least one sample long: 2 ms at 44100 Hz gives 88.
    return std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(desc.flash.click_ms) *
                                                       desc.audio.sample_rate / 1000));
}

namespace {

double signal_value(const AviDesc& desc, uint64_t frame, uint16_t channel) {
    const AudioDesc& a = desc.audio;
    const double t = static_cast<double>(frame) / a.sample_rate;
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    switch (a.signal) {
        case AudioSignal::tone:
            // Channel 0 plays 440 Hz and channel 1 plays 660 Hz at half scale.
            return 0.5 * std::sin(kTwoPi * 220.0 * (channel + 2) * t);
        case AudioSignal::sweep: {
            const double f0 = 50.0;
            const double f1 = std::min(8000.0, a.sample_rate / 2.2);
            const double duration =
                std::max(1e-3, static_cast<double>(audio_length(desc)) / a.sample_rate);
            // The phase integrates a frequency rising linearly from 50 Hz to f1 over the whole
            // clip.
            const double phase = f0 * t + (f1 - f0) * t * t / (2.0 * duration);
            return 0.5 * std::sin(kTwoPi * phase);
        }
        case AudioSignal::silence:
            return 0.0;
        case AudioSignal::noise: {
            // Hashes frame and channel, then scales the top 53 bits to a uniform value in [-0.5,
            // 0.5), so the same sample always gets the same noise.
            const uint64_t r = splitmix64(frame * 16 + channel);
            return static_cast<double>(r >> 11) / static_cast<double>(1ull << 53) - 0.5;
        }
    }
    return 0.0;
}

// Rebuilds the click list on every call. The last click at or before `frame` covers it when frame
// < start + click length.
bool in_click(const AviDesc& desc, uint64_t frame) {
    if (desc.flash.interval_frames == 0) return false;
    const std::vector<uint64_t> clicks = click_positions(desc);
    auto next = std::upper_bound(clicks.begin(), clicks.end(), frame);
    return next != clicks.begin() && frame < *(next - 1) + click_length(desc);
}

}  // namespace

int32_t pcm_sample(const AviDesc& desc, uint64_t frame, uint16_t channel) {
    const double v = in_click(desc, frame) ? 0.9 : signal_value(desc, frame, channel);
    // A click is 0.9: 242 at 8 bits (unsigned, centred on 128) and 29490 at 16 bits.
    if (desc.audio.bits == 8) return 128 + static_cast<int32_t>(std::lround(v * 127.0));
    if (desc.audio.bits == 24) return static_cast<int32_t>(std::lround(v * 8388607.0));
    return static_cast<int32_t>(std::lround(v * 32767.0));
}

std::vector<uint8_t> pcm_bytes(const AviDesc& desc, uint64_t start, uint64_t count) {
    const AudioDesc& a = desc.audio;
    const uint64_t length = audio_length(desc);
    if (start >= length) return {};
    // Clipped to the track, so a range running past the end returns fewer bytes and a start at or
    // past the end returns none.
    count = std::min(count, length - start);
    const uint32_t bytes_per_sample = a.bits / 8u;
    std::vector<uint8_t> out(static_cast<size_t>(count) * a.channels * bytes_per_sample);
    // Clicks are looked up once per block rather than per sample.
    const std::vector<uint64_t> clicks = click_positions(desc);
    const uint32_t click_len = click_length(desc);
    size_t at = 0;
    for (uint64_t f = start; f < start + count; ++f) {
        auto next = std::upper_bound(clicks.begin(), clicks.end(), f);
        const bool click = next != clicks.begin() && f < *(next - 1) + click_len;
        for (uint16_t ch = 0; ch < a.channels; ++ch) {
            const double v = click ? 0.9 : signal_value(desc, f, ch);
            if (a.bits == 8) {
                out[at++] = static_cast<uint8_t>(128 + std::lround(v * 127.0));
            } else if (a.bits == 24) {
                // 24-bit two's complement, written as its low three bytes, least significant
                // first.
                const auto s =
                    static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 8388607.0)));
                out[at++] = static_cast<uint8_t>(s);
                out[at++] = static_cast<uint8_t>(s >> 8);
                out[at++] = static_cast<uint8_t>(s >> 16);
            } else {
                const auto s =
                    static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0)));
                out[at++] = static_cast<uint8_t>(s);
                out[at++] = static_cast<uint8_t>(s >> 8);
            }
        }
    }
    return out;
}

}  // namespace avigen
