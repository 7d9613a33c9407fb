/*
 * Tests configure_settings, which turns an encoding job, the preferences and a preset chosen by
 * family and slot into encoder and multiplexer settings plus driver state. Each case builds a job
 * with job_for, passes it through configure with a fresh SetupRun, and checks settings fields: the
 * system kind and its tables, rate limits and VBR markers, LPCM and two-pass adjustments, the
 * colour description, source-rate flags, and where the video stream is written. Temporary names
 * come from a counting generator, so the count shows whether configure asked for any.
 */
#include <gtest/gtest.h>

#include "app/system_setup.h"

namespace zentrova {
namespace {

// Holds what one configure call writes, plus the count of temporary names it requested.
struct SetupRun {
    EncodingSettings settings;
    SetupDriverState driver;
    int temp_names = 0;
};

// The base job has 1150 kbit/s video, which the settings hold as 1150000 bit/s, and audio index
// 11, which comes out as 224 kbit/s. Rate index 2 becomes frame_rate_code 3.
EncodingJob job_for(int family, int slot, float source_fps = 25.0f, int rate_index = 2) {
    EncodingJob job;
    job.source_path = "/in.avi";
    job.target_path = "/out.mpg";
    job.profile_family = family;
    job.profile_slot = slot;
    job.video_bit_rate_kbps = 1150;
    job.frame_rate_index = rate_index;
    job.source_frame_rate = source_fps;
    job.audio_bit_rate_index = 11;
    job.source_bits_per_pixel = 24;
    return job;
}

bool configure(const EncodingJob& job, SetupRun& run, const Preferences& prefs = {}) {
    // Each requested name is /tmp/ plus the prefix plus the running count, so the first name with
    // prefix tmp_v is /tmp/tmp_v1.
    return configure_settings(job, prefs, run.settings, run.driver, [&](std::string_view prefix) {
        ++run.temp_names;
        return std::string("/tmp/") + std::string(prefix) + std::to_string(run.temp_names);
    });
}

TEST(SystemSetup, PresetChoosesSystemAndItsTables) {
    struct Case {
        int family, slot;
        SystemType type;
        int n, vbv, profile, level, constrained, sector, video_kb, rate_fixed, delay;
    };
    // Family 0 slots 1 and 6 give MPEG-1 and slot 7 gives VCD; family 1 slot 6 gives DVD and its
    // other slots give MPEG-2. Only VCD and DVD get a fixed mux rate and delays, and only VCD uses
    // 2324-byte sectors.
    const Case cases[] = {
        {0, 1, SystemType::Mpeg1, 15, 80, 4, 8, 1, 2048, 46, 0, 0},
        {0, 6, SystemType::Mpeg1, 15, 80, 4, 8, 1, 2048, 46, 0, 0},
        {0, 7, SystemType::Vcd, 15, 20, 4, 8, 1, 2324, 46, 3528, 344},
        {1, 1, SystemType::Mpeg2, 12, 597, 1, 4, 0, 2048, 224, 0, 0},
        {1, 2, SystemType::Mpeg2, 12, 448, 1, 6, 0, 2048, 224, 0, 0},
        {1, 3, SystemType::Mpeg2, 12, 112, 1, 8, 0, 2048, 224, 0, 0},
        {1, 4, SystemType::Mpeg2, 12, 597, 4, 4, 0, 2048, 224, 0, 0},
        {1, 5, SystemType::Mpeg2, 12, 448, 4, 6, 0, 2048, 224, 0, 0},
        {1, 6, SystemType::Dvd, 12, 112, 4, 8, 0, 2048, 232, 25200, 180},
        {1, 7, SystemType::Mpeg2, 12, 29, 4, 10, 0, 2048, 224, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " slot " << c.slot);
        SetupRun run;
        ASSERT_TRUE(configure(job_for(c.family, c.slot), run));
        const EncodingSettings& s = run.settings;
        EXPECT_EQ(s.system_type, c.type);
        EXPECT_EQ(s.mux_system_type, c.type);
        EXPECT_EQ(s.gop_size_n, c.n);
        EXPECT_EQ(s.ip_distance_m, 3);
        EXPECT_EQ(s.vbv_buffer_size, c.vbv);
        EXPECT_EQ(s.profile, c.profile);
        EXPECT_EQ(s.level, c.level);
        EXPECT_EQ(s.constrained_parameters_flag, c.constrained);
        EXPECT_EQ(s.mux_sector_size, c.sector);
        EXPECT_EQ(s.mux_video_buffer_kb, c.video_kb);
        EXPECT_EQ(s.mux_rate_fixed, c.rate_fixed);
        EXPECT_EQ(s.mux_video_delay_ms, c.delay);
        EXPECT_EQ(s.mux_audio_delay_ms, c.delay);
        // The per-picture-type flags follow is_mpeg1_syntax of the type rather than the table: all
        // three entries are 1 for MPEG-2 syntax, except frame_pred_frame_dct, which is the
        // reverse.
        const bool mpeg2 = !is_mpeg1_syntax(c.type);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.q_scale_type[i], mpeg2 ? 1 : 0);
            EXPECT_EQ(s.intra_vlc_format[i], mpeg2 ? 1 : 0);
            EXPECT_EQ(s.alternate_scan[i], mpeg2 ? 1 : 0);
            EXPECT_EQ(s.frame_pred_frame_dct[i], mpeg2 ? 0 : 1);
        }
        // Timestamp mode 2 and private stream 2 apply only to DVD; audio stuffing and 30
        // start-delay sectors apply only to VCD.
        EXPECT_EQ(s.mux_timestamp_mode, c.type == SystemType::Dvd ? 2 : 0);
        EXPECT_EQ(s.mux_private_stream_2, c.type == SystemType::Dvd ? 1 : 0);
        EXPECT_EQ(s.mux_vcd_audio_stuffing, c.type == SystemType::Vcd ? 1 : 0);
        EXPECT_EQ(s.mux_start_delay_sectors, c.type == SystemType::Vcd ? 30 : 0);
        EXPECT_EQ(s.audio_bit_rate_kbps, 224);
        EXPECT_DOUBLE_EQ(s.bit_rate, 1150000.0);
    }
}

TEST(SystemSetup, UnknownPresetLeavesSettingsAlone) {
    SetupRun run;
    run.settings.gop_size_n = 99;
    // One SetupRun takes all three refused presets. Since gop 99 survives and no temporary name is
    // requested, configure must reject the preset before it writes anything.
    EXPECT_FALSE(configure(job_for(0, 8), run));
    EXPECT_FALSE(configure(job_for(2, 1), run));
    EXPECT_FALSE(configure(job_for(1, 0), run));
    EXPECT_EQ(run.settings.gop_size_n, 99);
    EXPECT_EQ(run.temp_names, 0);
}

TEST(SystemSetup, VideoCdForcesConstantRateAndEightBitDc) {
    EncodingJob job = job_for(0, 7);
    // VBR and an intra DC precision index of 2 are requested. VCD forces constant rate and
    // intra_dc_precision 0, while vbr_requested still records the request.
    job.vbr_enabled = 1;
    job.intra_dc_precision_index = 2;
    SetupRun run;
    ASSERT_TRUE(configure(job, run));
    EXPECT_EQ(run.settings.constant_bit_rate, 1);
    EXPECT_EQ(run.settings.intra_dc_precision, 0);
    EXPECT_DOUBLE_EQ(run.settings.max_bit_rate, 1151929.0);
    EXPECT_EQ(run.settings.video_vbr, 0);
    EXPECT_EQ(run.settings.mux_vbr, 0);
    EXPECT_EQ(run.settings.vbr_requested, 1);
}

TEST(SystemSetup, MaximumRateAndVbrMarkersByKind) {
    struct Case {
        int family, slot, vbr;
        double max_rate;
        int constant, video_vbr;
    };
    // MPEG-1 has no maximum rate either way, while the MPEG-2 kinds take the job rate of 1150000
    // as the maximum in both modes. constant_bit_rate is the inverse of vbr, and the video and mux
    // VBR markers follow vbr.
    const Case cases[] = {
        {0, 1, 0, 0.0, 1, 0},
        {0, 1, 1, 0.0, 0, 1},
        {1, 3, 1, 1150000.0, 0, 1},
        {1, 6, 0, 1150000.0, 1, 0},
    };
    for (const Case& c : cases) {
        EncodingJob job = job_for(c.family, c.slot);
        job.vbr_enabled = c.vbr;
        SetupRun run;
        ASSERT_TRUE(configure(job, run));
        EXPECT_DOUBLE_EQ(run.settings.max_bit_rate, c.max_rate);
        EXPECT_EQ(run.settings.constant_bit_rate, c.constant);
        EXPECT_EQ(run.settings.video_vbr, c.video_vbr);
        EXPECT_EQ(run.settings.mux_vbr, c.video_vbr);
    }
}

// LPCM takes 1536 kbit/s of the DVD's fixed mux rate: the video rate and its ceiling come
// down to 8000 kbit/s and the audio gets private_stream_1's buffer. Layer II DVDs, video-only
// DVDs and the other kinds keep their values.
TEST(SystemSetup, LpcmLowersTheDvdVideoCeilingAndWidensTheAudioBuffer) {
    struct Case {
        int family, slot, vbr, kbps, video_only;
        DvdAudio audio;
        double bit_rate, max_rate;
        int audio_buffer_kb;
    };
    // Under LPCM, 9000 kbit/s is cut to 8000 and 6000 stays as it is; the Layer II, video-only and
    // non-DVD rows keep 9000. The 4 preset into mux_audio_buffer_kb must still show on those rows,
    // so only the LPCM DVD rows reach 58. The Layer II row cannot tell whether configure wrote 4
    // or left it alone.
    const Case cases[] = {
        {1, 6, 1, 9000, 0, DvdAudio::Lpcm, 8000000.0, 8000000.0, 58},
        {1, 6, 0, 9000, 0, DvdAudio::Lpcm, 8000000.0, 8000000.0, 58},
        {1, 6, 0, 6000, 0, DvdAudio::Lpcm, 6000000.0, 6000000.0, 58},
        {1, 6, 1, 9000, 0, DvdAudio::Layer2, 9000000.0, 9000000.0, 4},
        {1, 6, 1, 9000, 1, DvdAudio::Lpcm, 9000000.0, 9000000.0, 4},
        {1, 3, 1, 9000, 0, DvdAudio::Lpcm, 9000000.0, 9000000.0, 4},
    };
    for (const Case& c : cases) {
        EncodingJob job = job_for(c.family, c.slot);
        job.vbr_enabled = c.vbr;
        job.video_bit_rate_kbps = c.kbps;
        job.video_only = c.video_only;
        Preferences prefs;
        prefs.dvd_audio = c.audio;
        SetupRun run;
        run.settings.mux_audio_buffer_kb = 4;  // what a video-only job leaves untouched
        ASSERT_TRUE(configure(job, run, prefs));
        SCOPED_TRACE(std::to_string(c.slot) + "/" + std::to_string(c.kbps));
        EXPECT_DOUBLE_EQ(run.settings.bit_rate, c.bit_rate);
        EXPECT_DOUBLE_EQ(run.settings.max_bit_rate, c.max_rate);
        EXPECT_EQ(run.settings.mux_audio_buffer_kb, c.audio_buffer_kb);
    }
}

// Two passes: a variable-rate MPEG-2 job's rate becomes the average, the highest rate the
// preset accepts the maximum (a DVD's 9000 kbit/s, not the 15000 of its VBR caption, which
// DVD players and our DVD check refuse; LPCM's lower one on a DVD with LPCM), and the job is
// coded in High mode. The other jobs are coded in one pass.
TEST(SystemSetup, TwoPassesMakeTheJobRateTheAverage) {
    struct Case {
        int family, slot, vbr, kbps;
        DvdAudio audio;
        double average, max_rate;
    };
    // MPEG-2 VBR rows take kbps x 1000 as the average and the preset's highest rate as the
    // maximum: 9000000 for DVD, 8000000 with LPCM, 80000000 for slot 1 and 4000000 for slot 7. A
    // CBR DVD gets no average and keeps its 4000000 rate as the maximum; MPEG-1 gets neither.
    const Case cases[] = {
        {1, 6, 1, 4000, DvdAudio::Layer2, 4000000.0, 9000000.0},
        {1, 1, 1, 30000, DvdAudio::Layer2, 30000000.0, 80000000.0},
        {1, 6, 1, 4000, DvdAudio::Lpcm, 4000000.0, 8000000.0},
        {1, 7, 1, 1000, DvdAudio::Layer2, 1000000.0, 4000000.0},
        {1, 6, 0, 4000, DvdAudio::Layer2, 0.0, 4000000.0},
        {0, 1, 1, 1150, DvdAudio::Layer2, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.slot));
        EncodingJob job = job_for(c.family, c.slot);
        job.vbr_enabled = c.vbr;
        job.video_bit_rate_kbps = c.kbps;
        Preferences prefs;
        prefs.two_pass = true;
        prefs.dvd_audio = c.audio;
        SetupRun run;
        ASSERT_TRUE(configure(job, run, prefs));
        EXPECT_DOUBLE_EQ(run.settings.two_pass_bit_rate, c.average);
        EXPECT_DOUBLE_EQ(run.settings.max_bit_rate, c.max_rate);
        // High quality is expected exactly when a two-pass average was set.
        EXPECT_EQ(run.settings.video_quality,
                  c.average > 0.0 ? VideoQuality::High : VideoQuality::Standard);
    }
}

TEST(SystemSetup, VbrMarkersAreNotInheritedByAVideoOnlyJob) {
    SetupRun run;
    EncodingJob vbr = job_for(1, 3);
    vbr.vbr_enabled = 1;
    // The same run is reused, so the VBR job's markers are already set when the CBR video-only job
    // must clear all of them.
    ASSERT_TRUE(configure(vbr, run));
    ASSERT_EQ(run.settings.video_vbr, 1);
    EncodingJob cbr_video_only = job_for(1, 3);
    cbr_video_only.video_only = 1;  // no multiplexing pass follows
    ASSERT_TRUE(configure(cbr_video_only, run));
    EXPECT_EQ(run.settings.video_vbr, 0);
    EXPECT_EQ(run.settings.mux_vbr, 0);
    EXPECT_EQ(run.settings.vbr_requested, 0);
}

TEST(SystemSetup, ColourDescriptionFollowsFrameRate) {
    struct Case {
        int family, rate_index, format, primaries;
    };
    // 25 and 50 fps are PAL in both syntaxes (authoring tools read the TV system of an
    // MPEG-2 stream from video_format).
    const Case cases[] = {{0, 2, 1, 5}, {0, 3, 2, 4}, {0, 1, 0, 4}, {0, 4, 0, 4},
                          {1, 2, 1, 5}, {1, 5, 1, 5}, {1, 1, 2, 4}, {1, 3, 2, 4}};
    for (const Case& c : cases) {
        SetupRun run;
        ASSERT_TRUE(configure(job_for(c.family, 1, 25.0f, c.rate_index), run));
        EXPECT_EQ(run.settings.frame_rate_code, c.rate_index + 1);
        EXPECT_EQ(run.settings.video_format, c.format);
        EXPECT_EQ(run.settings.color_primaries, c.primaries);
        EXPECT_EQ(run.settings.transfer_characteristics, c.primaries);
        EXPECT_EQ(run.settings.matrix_coefficients, 5);
    }
}

TEST(SystemSetup, SourceRateFlagsAtTheirBoundaries) {
    struct Case {
        int family;
        float fps;
        int rate_index;
        int below_23_5, below_30, above_target;
    };
    // The comparisons are strict: 23.5 is not below 23.5, and a source equal to the target is not
    // above it. 29.97 fps is above the index 2 target but not above the index 3 one; 60 is above
    // index 4 and 30 is not.
    const Case cases[] = {
        {0, 23.5f, 2, 0, 0, 0},                            // exactly 23.5 is not below
        {0, 23.4f, 2, 1, 0, 0},  {0, 25.0f, 2, 0, 0, 0},   // exactly the target is not above
        {0, 29.97f, 2, 0, 0, 1}, {1, 29.97f, 3, 0, 1, 0},  // below 30 is set for MPEG-2 kinds only
        {0, 29.97f, 3, 0, 0, 0}, {1, 30.0f, 4, 0, 0, 0},  {1, 60.0f, 4, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fps " << c.fps << " family " << c.family);
        SetupRun run;
        ASSERT_TRUE(configure(job_for(c.family, 1, c.fps, c.rate_index), run));
        EXPECT_EQ(run.settings.source_rate_below_23_5, c.below_23_5);
        EXPECT_EQ(run.settings.source_rate_below_30, c.below_30);
        EXPECT_EQ(run.settings.source_rate_above_target, c.above_target);
    }
}

TEST(SystemSetup, VideoStreamGoesToTemporaryFileOnlyWhenSomethingFollows) {
    struct Case {
        int family;
        int slot;
        float fps;
        int video_only;
        bool temporary;
        int sector_size;  // of the multiplexer, when it runs
    };
    // Without a temporary file the video goes straight to /out.mpg. With one, the path is the
    // generator's first name and the mux sector size is written. A 15 fps MPEG-1 job still
    // multiplexes when video-only, a 25 fps one does not, and the disc kinds always do.
    const Case cases[] = {
        {0, 1, 15.0f, 1, true, 2048},  // slow MPEG-1 video-only still multiplexes
        {1, 1, 15.0f, 1, false, 0},    // MPEG-2 video-only goes straight to the target
        {0, 1, 25.0f, 1, false, 0},
        {0, 1, 25.0f, 0, true, 2048},
        {1, 1, 25.0f, 0, true, 2048},
        // A disc takes only program and system streams, with or without audio.
        {1, 6, 25.0f, 1, true, 2048},
        {0, 7, 25.0f, 1, true, 2324},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "fps " << c.fps << " family " << c.family << " slot " << c.slot);
        EncodingJob job = job_for(c.family, c.slot, c.fps, 2);
        job.video_only = c.video_only;
        SetupRun run;
        // A sentinel: rows without a multiplexer expect it unchanged.
        run.settings.mux_sector_size = -1;
        ASSERT_TRUE(configure(job, run));
        EXPECT_EQ(run.driver.current_job_video_only, c.video_only);
        if (c.temporary) {
            EXPECT_EQ(run.settings.video_stream_path, "/tmp/tmp_v1");
            EXPECT_EQ(run.driver.video_temp_path, "/tmp/tmp_v1");
            EXPECT_EQ(run.settings.mux_sector_size, c.sector_size);
        } else {
            EXPECT_EQ(run.settings.video_stream_path, "/out.mpg");
            EXPECT_EQ(run.temp_names, 0);
            EXPECT_EQ(run.settings.mux_sector_size, -1);  // multiplexer fields untouched
        }
        // multiplexing_runs must agree with the choice configure made for the video stream path.
        EXPECT_EQ(multiplexing_runs(run.settings, c.video_only != 0), c.temporary);
    }
}

}  // namespace
}  // namespace zentrova
