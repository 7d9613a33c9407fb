#pragma once

// The exact content avigen writes, computable for any frame or sample position, so tests
// can compare what a reader or an encoder delivers with the source.

#include <cstdint>
#include <vector>

#include "avigen/avi_desc.h"

namespace avigen {

// ---- video ----

// The picture of frame n: width * height R, G, B triplets, top row first (PictureKind tells
// what it shows; by default moving gradients,
// a scrolling checker band, a moving disc and a moving bar; white on flash frames.
std::vector<uint8_t> frame_rgb(const AviDesc& desc, uint32_t n);

// The colours the file holds for frame n at its depth (R, G, B, top row first): 8 bits via
// the palette, 16 bits as 5-5-5 widened with v << 3 | v >> 2 (5-6-5: green v << 2 | v >> 4),
// 24/32 bits exact.
std::vector<uint8_t> stored_rgb(const AviDesc& desc, uint32_t n);

// The fixed 256-entry palette of 8-bit files as RGBQUADs (blue, green, red, 0): a 6x7x6
// colour cube in entries 0..251 (white is 251), greys in 252..255.
std::vector<uint8_t> palette_rgbquad();

// Pixel rows of frame n at the file's depth, bottom row first, each padded to 4 bytes
// (what an uncompressed bottom-up file stores; a top-down file stores them reversed).
std::vector<uint8_t> bottom_up_rows(const AviDesc& desc, uint32_t n);

// The packed DIB a reader must deliver for frame n: 40-byte header (positive height,
// compression 0, biClrUsed 256 at 8 bits), the palette at 8 bits, rows bottom-up padded to
// 4 bytes; 5-6-5 files give the 24-bit DIB of stored_rgb. An empty frame gives the DIB of the frame
// it repeats; empty when there is none. Uncompressed files only.
std::vector<uint8_t> frame_dib(const AviDesc& desc, uint32_t n);

// The frame a reader shows for frame n (n itself unless n is an empty chunk); -1 when none.
int64_t shown_frame(const AviDesc& desc, uint32_t n);
bool is_empty_frame(const AviDesc& desc, uint32_t n);
bool is_flash_frame(const AviDesc& desc, uint32_t n);
std::vector<uint32_t> flash_frames(const AviDesc& desc);

// ---- audio ----

// Sample frames in the clip: the video's duration at the sample rate (rounded down).
uint64_t audio_length(const AviDesc& desc);
// First sample frame at or after the start of video frame n: n * scale * rate_a / rate_v.
uint64_t audio_position_of_frame(const AviDesc& desc, uint32_t n);
// First sample of every click (one per flash frame).
std::vector<uint64_t> click_positions(const AviDesc& desc);
uint32_t click_length(const AviDesc& desc);

// One sample as stored: 8-bit unsigned 0..255, 16-bit signed.
int32_t pcm_sample(const AviDesc& desc, uint64_t frame, uint16_t channel);
// Interleaved PCM bytes as stored, `count` sample frames from `start` (clipped to the clip).
std::vector<uint8_t> pcm_bytes(const AviDesc& desc, uint64_t start, uint64_t count);

}  // namespace avigen
