#include "app/system_setup.h"

#include <algorithm>

#include "app/preset_table.h"
#include "common/audio_output.h"

namespace zentrova {
namespace {

struct SystemValues {
    int32_t constrained_parameters_flag;
    int32_t gop_size_n;
    int32_t vbv_buffer_size;
    int32_t profile;
    int32_t level;
};

struct MuxValues {
    int32_t sector_size;
    int32_t video_buffer_kb;
    int32_t audio_buffer_kb;
    int32_t rate_fixed;
    int32_t delay_ms;
    int32_t start_delay_sectors;
    int32_t vcd_audio_stuffing;
    int32_t dvd_i_picture_marking;
    int32_t private_stream_2;
    int32_t timestamp_mode;
};

SystemValues system_values(SystemType type, int32_t slot) {
    switch (type) {
        case SystemType::Mpeg1:
            return {1, 15, 80, 4, 8};
        case SystemType::Vcd:
            return {1, 15, 20, 4, 8};
        case SystemType::Dvd:
            return {0, 12, 112, 4, 8};
        default:
            break;
    }
    // MPEG-2 by slot: profile, level and buffer follow the profile/level limits.
    switch (slot) {
        case 1:
            return {0, 12, 597, 1, 4};
        case 2:
            return {0, 12, 448, 1, 6};
        case 3:
            return {0, 12, 112, 1, 8};
        case 4:
            return {0, 12, 597, 4, 4};
        case 5:
            return {0, 12, 448, 4, 6};
        default:
            return {0, 12, 29, 4, 10};  // slot 7
    }
}

MuxValues mux_values(SystemType type) {
    switch (type) {
        case SystemType::Vcd:
            return {2324, 46, 4, 3528, 344, 30, 1, 0, 0, 0};
        case SystemType::Mpeg2:
            return {2048, 224, 4, 0, 0, 0, 0, 0, 0, 0};
        case SystemType::Dvd:
            return {2048, 232, 4, 25200, 180, 0, 0, 1, 1, 2};
        default:
            return {2048, 46, 4, 0, 0, 0, 0, 0, 0, 0};
    }
}

}  // namespace

SystemType system_type_for(int32_t family, int32_t slot) {
    if (family == 0 && slot >= 1 && slot <= 6) return SystemType::Mpeg1;
    if (family == 0 && slot == 7) return SystemType::Vcd;
    if (family == 1 && slot == 6) return SystemType::Dvd;
    if (family == 1 && slot >= 1 && slot <= 7) return SystemType::Mpeg2;
    return SystemType::Reserved;
}

SystemType system_type_for(const EncodingJob& job) {
    return system_type_for(job.profile_family, job.profile_slot);
}

int32_t level_for(SystemType type, int32_t slot) {
    return system_values(type, slot).level;
}

bool multiplexing_runs(const EncodingSettings& s, bool video_only) {
    if (!video_only) return true;
    // Disc players and authoring tools take only program and system streams.
    if (s.system_type == SystemType::Dvd || s.system_type == SystemType::Vcd) return true;
    return s.source_rate_below_23_5 == 1 && is_mpeg1_syntax(s.system_type);
}

namespace {

// The frame rate and the colour description that goes with it.
void set_frame_rate(const EncodingJob& job, bool mpeg1, EncodingSettings& s) {
    s.frame_rate_code = job.frame_rate_index + 1;
    // 25 and 50 fps pictures are PAL in either syntax: authoring tools take the TV system of
    // an MPEG-2 stream from video_format and refuse a 25 fps stream that says NTSC.
    const bool pal_rate = job.frame_rate_index == 2 || job.frame_rate_index == 5;
    if (pal_rate) {
        s.video_format = 1, s.color_primaries = 5, s.transfer_characteristics = 5;
    } else if (!mpeg1 || job.frame_rate_index == 3) {
        s.video_format = 2, s.color_primaries = 4, s.transfer_characteristics = 4;
    } else {
        s.video_format = 0, s.color_primaries = 4, s.transfer_characteristics = 4;
    }
}

void set_system_values(const EncodingJob& job, SystemType type, EncodingSettings& s) {
    const SystemValues sys = system_values(type, job.profile_slot);
    s.aspect_ratio_information = job.aspect_index + 1;
    s.system_type = type;
    s.constrained_parameters_flag = sys.constrained_parameters_flag;
    s.gop_size_n = sys.gop_size_n;
    s.ip_distance_m = 3;
    s.bit_rate = job.video_bit_rate_kbps * 1000.0;
    s.vbv_buffer_size = sys.vbv_buffer_size;
    s.profile = sys.profile;
    s.level = sys.level;
}

// Sequence flags, and the per picture type (I, P, B) ones; a Video CD always codes 8-bit DC.
void set_coding_flags(const EncodingJob& job, bool mpeg1, bool vcd, EncodingSettings& s) {
    s.progressive_sequence = 1;
    s.matrix_coefficients = 5;
    s.chroma_format = job.chroma_format_index + 1;
    s.intra_dc_precision = vcd ? 0 : job.intra_dc_precision_index;
    for (int i = 0; i < 3; ++i) {
        s.concealment_motion_vectors[i] = 0;
        s.q_scale_type[i] = mpeg1 ? 0 : 1;
        s.intra_vlc_format[i] = mpeg1 ? 0 : 1;
        s.alternate_scan[i] = mpeg1 ? 0 : 1;
        s.frame_pred_frame_dct[i] = mpeg1 ? 1 : 0;
    }
}

// The rate mode; a Video CD is always constant rate. Returns whether the job writes LPCM
// audio on a DVD, whose share of the mux rate lowers the video's.
bool set_rate_mode(const EncodingJob& job, const Preferences& prefs, SystemType type,
                   EncodingSettings& s) {
    const bool mpeg1 = is_mpeg1_syntax(type);
    const bool vcd = type == SystemType::Vcd;
    s.repeat_first_field = 0;
    s.progressive_frame = 1;
    s.vbr_quantiser_scale_code = 4;
    s.top_field_first = 0;
    s.max_bit_rate = type == SystemType::Mpeg1 ? 0.0
                     : vcd                     ? 1151929.0
                                               : job.video_bit_rate_kbps * 1000.0;
    s.constant_bit_rate = (vcd || job.vbr_enabled == 0) ? 1 : 0;
    // LPCM takes 1536 kbit/s of the DVD's fixed mux rate: the video gets less.
    const bool lpcm = writes_lpcm(type, prefs.dvd_audio) && job.video_only == 0;
    if (lpcm) {
        const double ceiling = kLpcmVideoCeilingKbps * 1000.0;
        s.bit_rate = std::min(s.bit_rate, ceiling);
        s.max_bit_rate = std::min(s.max_bit_rate, ceiling);
    }

    // The VBR markers are set for every job, so a video-only job never inherits the
    // previous job's vbv_delay rule.
    // Two passes: the job's rate is the average, the preset's ceiling the maximum: the
    // highest rate the preset accepts, so a DVD stays within what players take (9000
    // kbit/s, below DVD-Video's 9800) rather than the 15000 its VBR caption names.
    s.two_pass_bit_rate = 0.0;
    if (prefs.two_pass && s.constant_bit_rate == 0 && !mpeg1) {
        s.video_quality = VideoQuality::High;
        s.two_pass_bit_rate = s.bit_rate;
        if (const Preset* p = find_preset(job.profile_family, job.profile_slot)) {
            const int32_t ceiling_kbps = std::min(p->max_vbr_kbps, p->max_kbps);
            s.max_bit_rate = std::max(s.max_bit_rate, ceiling_kbps * 1000.0);
            if (lpcm) s.max_bit_rate = std::min(s.max_bit_rate, kLpcmVideoCeilingKbps * 1000.0);
        }
    }
    s.vbr_requested = job.vbr_enabled;
    s.mux_vbr = s.video_vbr = s.constant_bit_rate == 0 ? 1 : 0;
    return lpcm;
}

void set_source_facts(const EncodingJob& job, bool mpeg1, EncodingSettings& s) {
    s.source_frame_rate = job.source_frame_rate;
    s.source_bits_per_pixel = job.source_bits_per_pixel;
    s.source_rate_below_23_5 = job.source_frame_rate < 23.5f ? 1 : 0;
    s.source_rate_below_30 = (!mpeg1 && job.source_frame_rate < 30.0f) ? 1 : 0;
    s.source_rate_above_target =
        static_cast<double>(job.source_frame_rate) > kFrameRateByCode[s.frame_rate_code] ? 1 : 0;
}

void set_audio_values(const EncodingJob& job, EncodingSettings& s) {
    s.audio_layer = 2;
    s.audio_joint_stereo = 0;
    const int32_t index = job.audio_bit_rate_index;
    s.audio_bit_rate_kbps = index >= 0 && index < static_cast<int32_t>(kAudioBitRateKbps.size())
                                ? kAudioBitRateKbps[index]
                                : 0;  // 0 is refused as "not legal" by the audio prepare step
}

void set_mux_values(SystemType type, bool lpcm, EncodingSettings& s) {
    const MuxValues mux = mux_values(type);
    s.mux_system_type = type;
    s.mux_sector_size = mux.sector_size;
    s.mux_packets_per_pack = 1;
    s.mux_video_buffer_kb = mux.video_buffer_kb;
    s.mux_audio_buffer_kb = lpcm ? kLpcmAudioBufferKb : mux.audio_buffer_kb;
    s.mux_rate_fixed = mux.rate_fixed;
    s.mux_video_delay_ms = mux.delay_ms;
    s.mux_audio_delay_ms = mux.delay_ms;
    s.mux_start_delay_sectors = mux.start_delay_sectors;
    s.mux_vcd_audio_stuffing = mux.vcd_audio_stuffing;
    s.mux_dvd_i_picture_marking = mux.dvd_i_picture_marking;
    s.mux_private_stream_2 = mux.private_stream_2;
    s.mux_timestamp_mode = mux.timestamp_mode;
}

}  // namespace

bool configure_settings(const EncodingJob& job, const Preferences& prefs, EncodingSettings& s,
                        SetupDriverState& driver, const TempNameFunction& make_temp) {
    const SystemType type = system_type_for(job);
    if (type == SystemType::Reserved) return false;
    s.colour_range = prefs.colour_range;
    s.scale_mode = prefs.scale;
    s.dvd_audio = prefs.dvd_audio;
    s.video_quality = prefs.video_quality;
    // A job that names its track (chosen at Add) keeps it; others take the preferences'.
    s.audio_track = job.audio_track > 0 ? job.audio_track : prefs.audio_track;
    const bool mpeg1 = is_mpeg1_syntax(type);
    const bool vcd = type == SystemType::Vcd;

    set_frame_rate(job, mpeg1, s);
    set_system_values(job, type, s);
    set_coding_flags(job, mpeg1, vcd, s);
    const bool lpcm = set_rate_mode(job, prefs, type, s);
    driver.current_job_video_only = job.video_only;
    set_source_facts(job, mpeg1, s);

    // Where the video stream goes: straight to the target unless something follows it.
    const bool video_only = job.video_only != 0;
    if (multiplexing_runs(s, video_only)) {
        driver.video_temp_path = make_temp("tmp_v");
        s.video_stream_path = driver.video_temp_path;
    } else {
        s.video_stream_path = job.target_path;
    }
    if (!video_only) set_audio_values(job, s);
    // The multiplexer's values only when a multiplexing pass runs.
    if (multiplexing_runs(s, video_only)) set_mux_values(type, lpcm, s);
    return true;
}

}  // namespace zentrova
