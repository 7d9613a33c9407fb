#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/output_frame.h"
#include "common/preferences.h"
#include "common/system_type.h"

namespace zentrova {

// The parameter record of the running job. The driver fills it from the job before the
// prepare messages; the engines only read it, except the fields the video prepare step
// derives from the source (marked "video prepare"). Fields a job's set-up does not write
// keep their previous values, so one instance lives for the whole program.
struct EncodingSettings {
    // Video sequence.
    SystemType system_type = SystemType::Mpeg1;
    int32_t horizontal_size = 0;          // video prepare
    int32_t vertical_size = 0;            // video prepare
    int32_t display_horizontal_size = 0;  // video prepare
    int32_t display_vertical_size = 0;    // video prepare
    int32_t frame_rate_code = 0;          // 1..8
    double frame_rate = 0.0;              // video prepare
    int32_t aspect_ratio_information = 0;
    double bit_rate = 0.0;      // bit/s
    double max_bit_rate = 0.0;  // bit/s, 0 = none
    int32_t constant_bit_rate = 1;
    int32_t vbr_quantiser_scale_code = 4;
    int32_t vbv_buffer_size = 0;  // units of 16384 bits
    int32_t constrained_parameters_flag = 0;
    int32_t profile = 0;
    int32_t level = 0;
    int32_t progressive_sequence = 1;
    int32_t progressive_frame = 1;
    int32_t top_field_first = 0;
    int32_t repeat_first_field = 0;
    int32_t chroma_format = 1;  // 1 = 4:2:0, 2 = 4:2:2
    int32_t video_format = 0;
    int32_t color_primaries = 0;
    int32_t transfer_characteristics = 0;
    int32_t matrix_coefficients = 0;
    int32_t intra_dc_precision = 0;  // 0..3 for 8..11 bits
    int32_t gop_size_n = 0;
    int32_t ip_distance_m = 0;
    std::array<int32_t, 3> frame_pred_frame_dct{};
    std::array<int32_t, 3> concealment_motion_vectors{};
    std::array<int32_t, 3> q_scale_type{};
    std::array<int32_t, 3> intra_vlc_format{};
    std::array<int32_t, 3> alternate_scan{};
    std::string id_string;

    // Source.
    std::string source_path;
    float source_frame_rate = 0.0f;
    int32_t source_bits_per_pixel = 0;
    int32_t source_rate_below_23_5 = 0;
    int32_t source_rate_below_30 = 0;
    int32_t source_rate_above_target = 0;

    // Stream paths.
    std::string video_stream_path;
    std::string audio_stream_path;
    std::string output_path;

    // Audio.
    int32_t audio_layer = 2;
    int32_t audio_bit_rate_kbps = 0;
    int32_t audio_joint_stereo = 0;

    // Multiplexer.
    SystemType mux_system_type = SystemType::Mpeg1;
    int32_t mux_sector_size = 0;
    int32_t mux_packets_per_pack = 1;
    int32_t mux_video_buffer_kb = 0;
    int32_t mux_audio_buffer_kb = 0;
    int32_t mux_rate_fixed = 0;  // units of 50 bytes/s, 0 = computed
    int32_t mux_video_delay_ms = 0;
    int32_t mux_audio_delay_ms = 0;
    int32_t mux_start_delay_sectors = 0;
    int32_t mux_vcd_audio_stuffing = 0;
    int32_t mux_dvd_i_picture_marking = 0;
    int32_t mux_private_stream_2 = 0;
    int32_t mux_timestamp_mode = 0;  // 0 all, 1 I and P, 2 I only
    int32_t mux_vbr = 0;
    int32_t vbr_requested = 0;
    int32_t video_vbr = 0;
    int32_t mux_has_video = 0;
    int32_t mux_has_audio = 0;

    // Program-wide choices (the preferences, after a command line's overrides), copied in
    // by the set-up for every job.
    ColourRange colour_range = ColourRange::Studio;
    ScaleMode scale_mode = ScaleMode::Off;
    DvdAudio dvd_audio = DvdAudio::Layer2;
    VideoQuality video_quality = VideoQuality::Standard;
    int32_t audio_track = 0;  // 0-based among the source's audio streams
    // High mode, variable rate: the average bit/s of a two-pass encode; 0 for one pass.
    double two_pass_bit_rate = 0.0;
    SourceShape source_shape;  // video prepare: the source frame as the file describes it
};

// Frame rates by frame_rate_code (entry 0 unused).
inline constexpr std::array<double, 9> kFrameRateByCode = {
    0.0, 24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0, 50.0, 60000.0 / 1001.0, 60.0};

// Layer II bit rates in kbit/s by index.
inline constexpr std::array<int32_t, 15> kAudioBitRateKbps = {0,   32,  48,  56,  64,  80,  96, 112,
                                                              128, 160, 192, 224, 256, 320, 384};

}  // namespace zentrova
