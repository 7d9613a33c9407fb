/*
 * Builds the settings a video-only job of each system gets from its presets, plus a scratch-path
 * helper and a whole-file reader shared by the video tests.
 */
#include "video_fixtures.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/process_scratch_dir.h"

namespace zentrova::test {

EncodingSettings preset_settings(SystemType system, int frame_rate_index, int bit_rate_kbps,
                                 bool vbr, float source_fps, int mpeg2_slot) {
    EncodingSettings s;
    const bool mpeg1 = is_mpeg1_syntax(system);
    // frame_rate_code is the index plus one, e.g. index 3 gives code 4.
    s.frame_rate_code = frame_rate_index + 1;
    if (mpeg1) {
        // MPEG-1 syntax takes video_format and the two colour fields from the frame rate index.
        // Index 2 gives 1 and 5, index 3 gives 2 and 4, and any other index gives 0 and 4.
        s.video_format = frame_rate_index == 2 ? 1 : frame_rate_index == 3 ? 2 : 0;
        s.color_primaries = s.transfer_characteristics = frame_rate_index == 2 ? 5 : 4;
    } else {
        s.video_format = 2;
        s.color_primaries = s.transfer_characteristics = 4;
    }
    s.aspect_ratio_information = mpeg1 ? 1 : 2;
    s.system_type = system;
    s.constrained_parameters_flag = mpeg1 ? 1 : 0;
    s.gop_size_n = mpeg1 ? 15 : 12;
    s.ip_distance_m = 3;
    s.bit_rate = bit_rate_kbps * 1000.0;
    switch (system) {
        case SystemType::Mpeg1:
            s.vbv_buffer_size = 80;
            s.profile = 4;
            s.level = 8;
            break;
        case SystemType::Vcd:
            s.vbv_buffer_size = 20;
            s.profile = 4;
            s.level = 8;
            break;
        case SystemType::Dvd:
            s.vbv_buffer_size = 112;
            s.profile = 4;
            s.level = 8;
            break;
        default: {
            // Other MPEG-2 kinds take profile, level and vbv_buffer_size from mpeg2_slot. Slot 6
            // gives 4, 8 and 112, the same as the Dvd case, and slot 0 gives zeros.
            static const int kProfile[8] = {0, 1, 1, 1, 4, 4, 4, 4};
            static const int kLevel[8] = {0, 4, 6, 8, 4, 6, 8, 10};
            static const int kVbv[8] = {0, 597, 448, 112, 597, 448, 112, 29};
            s.profile = kProfile[mpeg2_slot];
            s.level = kLevel[mpeg2_slot];
            s.vbv_buffer_size = kVbv[mpeg2_slot];
        }
    }
    s.progressive_sequence = 1;
    s.matrix_coefficients = 5;
    s.chroma_format = 1;
    s.intra_dc_precision = 0;
    for (int t = 0; t < 3; ++t) {
        s.concealment_motion_vectors[t] = 0;
        s.q_scale_type[t] = s.intra_vlc_format[t] = s.alternate_scan[t] = mpeg1 ? 0 : 1;
        s.frame_pred_frame_dct[t] = mpeg1 ? 1 : 0;
    }
    s.repeat_first_field = 0;
    s.progressive_frame = 1;
    s.vbr_quantiser_scale_code = 4;
    s.top_field_first = 0;
    // max_bit_rate is 0 for plain MPEG-1, a fixed value for Video CD, and the requested rate
    // otherwise.
    s.max_bit_rate = system == SystemType::Mpeg1 ? 0.0
                     : system == SystemType::Vcd ? 1151929.0
                                                 : bit_rate_kbps * 1000.0;
    // Video CD is always constant rate, whatever vbr says. video_vbr below mirrors this flag.
    s.constant_bit_rate = (system == SystemType::Vcd || !vbr) ? 1 : 0;
    s.source_frame_rate = source_fps;
    s.source_bits_per_pixel = 24;
    s.source_rate_below_23_5 = source_fps < 23.5f ? 1 : 0;
    s.source_rate_below_30 = (!mpeg1 && source_fps < 30.0f) ? 1 : 0;
    // The comparison is against the target rate of frame_rate_code, which is why the code is set
    // first.
    s.source_rate_above_target =
        source_fps > kFrameRateByCode[static_cast<size_t>(s.frame_rate_code)] ? 1 : 0;
    s.id_string = "Zentrova";
    s.video_vbr = s.constant_bit_rate ? 0 : 1;
    return s;
}

std::string temp_path(const std::string& name) {
    // Every name lands in one per-process folder, so the same name always gives the same path.
    return (process_scratch_dir("zentrova_video_test") / name).string();
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector rather than raising an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zentrova::test
