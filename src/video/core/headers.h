#pragma once

// Writers of every header of the video elementary stream (ISO/IEC 11172-2 for MPEG-1 and
// VCD, ISO/IEC 13818-2 for MPEG-2 and DVD). Every writer except write_sequence_header starts
// with align_bits(); the sequence loop aligns before each sequence header itself.
//
// Order within a stream: sequence header [+ sequence extension + sequence display extension
// for MPEG-2] [+ user data "Zentrova"], GOP header (closed), then per picture the picture
// header [+ picture coding extension for MPEG-2] and its slices; every later GOP repeats the
// sequence header (and extensions) before its GOP header; write_sequence_end at the end.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/encoding_settings.h"
#include "common/picture_type.h"
#include "video/core/bit_writer.h"

namespace zentrova {

// What the sequence loop sets before each picture.
struct PictureState {
    int temporal_reference = 0;
    PictureType picture_coding_type = PictureType::I;
    int picture_structure = 3;  // frame picture
    // f_code[0] forward, f_code[1] backward; [..][0] horizontal, [..][1] vertical.
    // 15 marks an unused direction.
    std::array<std::array<int, 2>, 2> f_code{{{15, 15}, {15, 15}}};
    // Per-picture-type flags, copied from the settings' I/P/B tables.
    int frame_pred_frame_dct = 1;
    int q_scale_type = 0;
    int intra_vlc_format = 0;
    int alternate_scan = 0;
};

// Copies the per-type flags of the picture's type from the settings' I/P/B tables.
void load_picture_type_flags(PictureState& picture, const EncodingSettings& settings);

// The rate control's vbv_delay computation; called by write_picture_header right after the
// picture start code (so the bit count it reads includes the start code), for every picture,
// also when the stream is variable-rate and 0xFFFF is written instead.
using VbvDelayHook = std::function<int()>;

// bit_rate in units of 400 bit/s as written over bit_rate_value (low 18 bits) and, for
// MPEG-2, bit_rate_extension (the bits above): ceil(rate / 400) of bit_rate for constant
// rate, else of max_bit_rate. A variable-rate MPEG-1 stream writes 0x3FFFF instead.
int64_t bit_rate_units(const EncodingSettings& settings);

// Byte offset of the bit_rate_value field from the first byte of a sequence header; the
// maximum-bit-rate pass patches the field there.
inline constexpr int kBitRateValueByteOffset = 8;

void write_sequence_header(BitWriter& writer, const EncodingSettings& settings);
void write_sequence_extension(BitWriter& writer, const EncodingSettings& settings);
void write_sequence_display_extension(BitWriter& writer, const EncodingSettings& settings);
// user_data_start_code followed by the bytes of `text`.
void write_user_data(BitWriter& writer, std::string_view text);

// The 25-bit GOP time code of display-order picture `frame` at integer(frame_rate + 0.5)
// pictures per second: hours (mod 24), minutes, marker bit, seconds, pictures; no drop-frame
// counting at any rate.
uint32_t frame_to_time_code(int64_t frame, double frame_rate);
void write_gop_header(BitWriter& writer, const EncodingSettings& settings, int64_t frame,
                      bool closed_gop);

void write_picture_header(BitWriter& writer, const EncodingSettings& settings,
                          const PictureState& picture, const VbvDelayHook& compute_vbv_delay);
void write_picture_coding_extension(BitWriter& writer, const EncodingSettings& settings,
                                    const PictureState& picture);

// sequence_end_code, then BitWriter::flush_and_close(). Returns false if any write of the
// stream failed (already reported).
bool write_sequence_end(BitWriter& writer);

}  // namespace zentrova
