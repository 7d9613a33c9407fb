/*
 * Writes each header of the video stream through BitWriter, one start code followed by fixed-width
 * fields taken from the settings and the picture state. MPEG-1 and MPEG-2 differ in the bit-rate
 * value of a variable-rate stream and in where the f_codes go: MPEG-1 puts them in the picture
 * header, while MPEG-2 writes 7 there and carries the real ones in the picture coding extension.
 * load_picture_type_flags must fill the picture state before its coding extension is written, as
 * that extension reads the flags.
 */
#include "video/core/headers.h"

#include <algorithm>
#include <cmath>

#include "common/start_codes.h"

namespace zentrova {

namespace {

// Extension identifiers written in the 4 bits after an extension start code.
constexpr int kSequenceExtensionId = 1;
constexpr int kSequenceDisplayExtensionId = 2;
constexpr int kPictureCodingExtensionId = 8;

bool mpeg1(const EncodingSettings& s) {
    return is_mpeg1_syntax(s.system_type);
}

}  // namespace

void load_picture_type_flags(PictureState& picture, const EncodingSettings& settings) {
    // The picture type's index selects its entry in each of the settings' I/P/B tables.
    const size_t type = picture_type_index(picture.picture_coding_type);
    picture.frame_pred_frame_dct = settings.frame_pred_frame_dct[type];
    picture.q_scale_type = settings.q_scale_type[type];
    picture.intra_vlc_format = settings.intra_vlc_format[type];
    picture.alternate_scan = settings.alternate_scan[type];
}

int64_t bit_rate_units(const EncodingSettings& settings) {
    const double rate = settings.constant_bit_rate ? settings.bit_rate : settings.max_bit_rate;
    // Rounding up keeps the written rate from falling below the real one: 1,000,001 bit/s gives
    // 2501 units.
    return static_cast<int64_t>(std::ceil(rate / 400.0));
}

void write_sequence_header(BitWriter& w, const EncodingSettings& s) {
    w.put_bits(full_start_code(kSequenceHeaderCode), 32);
    w.put_bits(s.horizontal_size, 12);
    w.put_bits(s.vertical_size, 12);
    w.put_bits(s.aspect_ratio_information, 4);
    w.put_bits(s.frame_rate_code, 4);
    const bool mpeg1_vbr = !s.constant_bit_rate && mpeg1(s);
    w.put_bits(mpeg1_vbr ? 0x3FFFFu : static_cast<uint32_t>(bit_rate_units(s)), 18);
    w.put_bits(1, 1);  // marker_bit
    w.put_bits(s.vbv_buffer_size, 10);
    w.put_bits(s.constrained_parameters_flag, 1);
    w.put_bits(0, 1);  // load_intra_quantiser_matrix: the default matrix is used
    w.put_bits(0, 1);  // load_non_intra_quantiser_matrix
}

void write_sequence_extension(BitWriter& w, const EncodingSettings& s) {
    w.align_bits();
    w.put_bits(full_start_code(kExtensionStartCode), 32);
    w.put_bits(kSequenceExtensionId, 4);
    w.put_bits((s.profile << 4) | s.level, 8);
    w.put_bits(s.progressive_sequence, 1);
    w.put_bits(s.chroma_format, 2);
    // The size and bit-rate extension fields carry the bits above those written in the sequence
    // header (12 for the sizes, 18 for the bit rate).
    w.put_bits(s.horizontal_size >> 12, 2);
    w.put_bits(s.vertical_size >> 12, 2);
    w.put_bits(static_cast<uint32_t>(bit_rate_units(s) >> 18), 12);
    w.put_bits(1, 1);  // marker_bit
    // vbv_buffer_size bits above the 10 written in the sequence header.
    w.put_bits(s.vbv_buffer_size >> 10, 8);
    w.put_bits(0, 1);  // low_delay
    w.put_bits(0, 2);  // frame_rate_extension_n
    w.put_bits(0, 5);  // frame_rate_extension_d
}

void write_sequence_display_extension(BitWriter& w, const EncodingSettings& s) {
    w.align_bits();
    w.put_bits(full_start_code(kExtensionStartCode), 32);
    w.put_bits(kSequenceDisplayExtensionId, 4);
    w.put_bits(s.video_format, 3);
    w.put_bits(1, 1);  // colour_description: always present
    w.put_bits(s.color_primaries, 8);
    w.put_bits(s.transfer_characteristics, 8);
    w.put_bits(s.matrix_coefficients, 8);
    w.put_bits(s.display_horizontal_size, 14);
    w.put_bits(1, 1);  // marker_bit
    w.put_bits(s.display_vertical_size, 14);
}

void write_user_data(BitWriter& w, std::string_view text) {
    w.align_bits();
    w.put_bits(full_start_code(kUserDataStartCode), 32);
    for (char c : text) w.put_bits(static_cast<uint8_t>(c), 8);
}

uint32_t frame_to_time_code(int64_t frame, double frame_rate) {
    // The rate is rounded to whole pictures per second, e.g. 29.97 to 30, and held at least 1 so
    // the modulo below cannot divide by zero.
    const int64_t fps = std::max<int64_t>(1, static_cast<int64_t>(frame_rate + 0.5));
    const int64_t pictures = frame % fps;
    const int64_t seconds_total = (frame - pictures) / fps;
    const int64_t seconds = seconds_total % 60;
    const int64_t minutes_total = (seconds_total - seconds) / 60;
    const int64_t minutes = minutes_total % 60;
    const int64_t hours = ((minutes_total - minutes) / 60) % 24;
    // E.g. frame 3727 at 25 fps: 2 pictures, 149 seconds in all, so 29 seconds and 2 minutes, hour
    // 0; bit 12 is the marker bit.
    return static_cast<uint32_t>((hours << 19) | (minutes << 13) | (1 << 12) | (seconds << 6) |
                                 pictures);
}

void write_gop_header(BitWriter& w, const EncodingSettings& s, int64_t frame, bool closed_gop) {
    w.align_bits();
    w.put_bits(full_start_code(kGroupStartCode), 32);
    w.put_bits(frame_to_time_code(frame, s.frame_rate), 25);
    w.put_bits(closed_gop ? 1 : 0, 1);
    w.put_bits(0, 1);  // broken_link
}

void write_picture_header(BitWriter& w, const EncodingSettings& s, const PictureState& p,
                          const VbvDelayHook& compute_vbv_delay) {
    w.align_bits();
    w.put_bits(full_start_code(kPictureStartCode), 32);
    // The hook runs even for a variable-rate stream, whose field then gets 0xFFFF.
    const int vbv_delay = compute_vbv_delay ? compute_vbv_delay() : 0xFFFF;
    w.put_bits(p.temporal_reference, 10);
    w.put_bits(coded_value(p.picture_coding_type), 3);
    w.put_bits(s.video_vbr ? 0xFFFF : vbv_delay, 16);
    if (p.picture_coding_type == PictureType::P || p.picture_coding_type == PictureType::B) {
        w.put_bits(0, 1);  // full_pel_forward_vector
        // For MPEG-2 the real f_codes go in the picture coding extension.
        w.put_bits(mpeg1(s) ? p.f_code[0][0] : 7, 3);
    }
    if (p.picture_coding_type == PictureType::B) {
        w.put_bits(0, 1);  // full_pel_backward_vector
        w.put_bits(mpeg1(s) ? p.f_code[1][0] : 7, 3);
    }
    w.put_bits(0, 1);  // extra_bit_picture
}

void write_picture_coding_extension(BitWriter& w, const EncodingSettings& s,
                                    const PictureState& p) {
    w.align_bits();
    w.put_bits(full_start_code(kExtensionStartCode), 32);
    w.put_bits(kPictureCodingExtensionId, 4);
    w.put_bits(p.f_code[0][0], 4);
    w.put_bits(p.f_code[0][1], 4);
    w.put_bits(p.f_code[1][0], 4);
    w.put_bits(p.f_code[1][1], 4);
    w.put_bits(s.intra_dc_precision, 2);
    w.put_bits(p.picture_structure, 2);
    // top_field_first is sent only for frame pictures (structure 3).
    w.put_bits(p.picture_structure == 3 ? s.top_field_first : 0, 1);
    w.put_bits(p.frame_pred_frame_dct, 1);
    w.put_bits(0, 1);  // concealment_motion_vectors
    w.put_bits(p.q_scale_type, 1);
    w.put_bits(p.intra_vlc_format, 1);
    w.put_bits(p.alternate_scan, 1);
    w.put_bits(s.repeat_first_field, 1);
    // chroma_420_type follows progressive_frame for 4:2:0 (chroma_format 1) and is 0 otherwise.
    w.put_bits(s.chroma_format == 1 ? s.progressive_frame : 0, 1);  // chroma_420_type
    w.put_bits(s.progressive_frame, 1);
    w.put_bits(0, 1);  // composite_display_flag
}

bool write_sequence_end(BitWriter& w) {
    w.align_bits();
    w.put_bits(full_start_code(kSequenceEndCode), 32);
    return w.flush_and_close();
}

}  // namespace zentrova
