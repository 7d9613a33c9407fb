// Pins the exact bytes of short encodes: one FNV-1a hash per case and arithmetic, the same at
// every instruction-set level this processor has (and on any other processor). The speed
// work on the encoder must never change a stream, so any differing byte fails here. A
// deliberate change of the output updates the table (the failure message prints the new hash).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "avigen/avi_writer.h"
#include "support/scoped_environment.h"
#include "support/stream_hash.h"
#include "video/video_encoder.h"
#include "video_fixtures.h"

namespace zentrova {
namespace {

struct PinnedCase {
    const char* name;
    SystemType system;
    int mpeg2_slot;
    int frame_rate_index;
    int bit_rate_kbps;
    bool vbr;
    uint32_t width, height, rate, scale, frames;
    uint16_t depth;
    int chroma_format;
    ColourRange range;
    uint64_t reference_hash;
    uint64_t fixed_hash;
    VideoQuality quality = VideoQuality::Standard;

    uint64_t hash(Arithmetic arithmetic) const {
        return arithmetic == Arithmetic::fixed ? fixed_hash : reference_hash;
    }
};

// Sizes that are not multiples of 16 exercise the padding; 15 and 30 fps sources the frame
// repeats and skips; every source depth its own conversion. The full-range cases keep the
// bytes of the described conversion (sizes and rates that need no padding or conversion).
const PinnedCase kCases[] = {
    {"mpeg1_cif_24bit_full", SystemType::Mpeg1, 6, 3, 1150, false, 352, 240, 30000, 1001, 18, 24, 1,
     ColourRange::Full, 0xec961801bd137bacull, 0x6f23d8cba88be5f1ull},
    {"mpeg1_palette_8bit_full", SystemType::Mpeg1, 6, 2, 800, false, 160, 112, 25, 1, 12, 8, 1,
     ColourRange::Full, 0xa782ca32d0a7463aull, 0xdf65bb3bea169f24ull},
    {"mpeg1_cif_24bit", SystemType::Mpeg1, 6, 3, 1150, false, 352, 240, 30000, 1001, 18, 24, 1,
     ColourRange::Studio, 0xe421af7950587f65ull, 0xda1b498969313731ull},
    {"vcd_from_15fps", SystemType::Vcd, 6, 3, 1150, false, 352, 240, 15, 1, 10, 24, 1,
     ColourRange::Studio, 0x9b1860634838ebacull, 0x411102ff74c5ae9full},
    {"mpeg1_padded_16bit", SystemType::Mpeg1, 6, 2, 800, false, 170, 130, 25, 1, 16, 16, 1,
     ColourRange::Studio, 0xe215c1a726fe4d27ull, 0x2c7c7efc876fb258ull},
    {"mpeg1_palette_8bit", SystemType::Mpeg1, 6, 2, 800, false, 160, 112, 25, 1, 12, 8, 1,
     ColourRange::Studio, 0xb5b0f36a50d96970ull, 0x9a3651ee6f083206ull},
    {"dvd_32bit", SystemType::Dvd, 6, 3, 6000, false, 352, 240, 30, 1, 16, 32, 1,
     ColourRange::Studio, 0xf3f4fac133e98679ull, 0x75b181279de67d0ull},
    {"dvd_padded_24bit", SystemType::Dvd, 6, 2, 4000, false, 178, 142, 25, 1, 14, 24, 1,
     ColourRange::Studio, 0xdb5891ca4e5f9c61ull, 0x15e77012cde6f4caull},
    {"mpeg2_vbr_main", SystemType::Mpeg2, 6, 2, 5000, true, 176, 144, 25, 1, 14, 24, 1,
     ColourRange::Studio, 0x1cd98cd810a4516dull, 0x2ae702a2e78b819aull},
    // Pictures too large for the ceiling are coded again with a coarser quantiser.
    {"dvd_vbr_at_its_ceiling", SystemType::Dvd, 6, 3, 800, true, 352, 240, 30000, 1001, 20, 24, 1,
     ColourRange::Studio, 0x384fea17fdfa95fcull, 0x1bf9b61f1c4c2413ull},
    {"mpeg2_high_422", SystemType::Mpeg2, 3, 2, 8000, false, 176, 144, 25, 1, 14, 24, 2,
     ColourRange::Studio, 0x4ef00f722875e707ull, 0x9d35debae845b9faull},
    {"mpeg2_16wide", SystemType::Mpeg2, 6, 2, 2000, false, 16, 64, 25, 1, 8, 24, 1,
     ColourRange::Studio, 0x64c24f81dbc24e8bull, 0xeb3c6d8f935c9a94ull},
    // High quality: the predictive search, the SATD mode decision, the look-ahead rate
    // control with its adaptive and trellis quantisation.
    {"mpeg2_high_quality", SystemType::Mpeg2, 6, 2, 4000, false, 176, 144, 25, 1, 14, 24, 1,
     ColourRange::Studio, 0x8ac7eeab65366ea0ull, 0x893795e2a152a366ull, VideoQuality::High},
    {"vcd_high_quality", SystemType::Vcd, 6, 3, 1150, false, 352, 240, 30000, 1001, 12, 24, 1,
     ColourRange::Studio, 0xc50be78c7833f5full, 0x6d33a93bf642d4bull, VideoQuality::High},
};

std::vector<uint8_t> encode_case(const PinnedCase& c, Arithmetic arithmetic, int threads) {
    avigen::AviDesc d;
    d.video.width = c.width;
    d.video.height = c.height;
    d.video.rate = c.rate;
    d.video.scale = c.scale;
    d.video.frames = c.frames;
    d.video.depth = c.depth;
    const std::string avi = test::temp_path(std::string("pin_") + c.name + ".avi");
    EXPECT_TRUE(avigen::write_avi(d, avi).ok);
    EncodingSettings s = test::preset_settings(
        c.system, c.frame_rate_index, c.bit_rate_kbps, c.vbr,
        static_cast<float>(c.rate) / static_cast<float>(c.scale), c.mpeg2_slot);
    s.chroma_format = c.chroma_format;
    s.colour_range = c.range;
    s.video_quality = c.quality;
    s.source_bits_per_pixel = c.depth;
    s.source_path = avi;
    s.video_stream_path = test::temp_path(std::string("pin_") + c.name + ".mpv");
    test::RecordingReporter reporter;
    AbortFlag abort{0};
    SourceAvi source;
    VideoEncoder encoder(EngineContext{s, reporter, abort}, source);
    encoder.set_threads(threads);
    encoder.force_arithmetic(arithmetic);
    EXPECT_TRUE(encoder.open_source_avi());
    const bool ok = encoder.prepare() && encoder.run();
    EXPECT_TRUE(ok) << c.name << ": " << (reporter.errors.empty() ? "" : reporter.errors[0]);
    encoder.stop();
    encoder.close_source_avi();
    return test::read_file(s.video_stream_path);
}

TEST(StreamPinning, EveryCaseKeepsItsBytesAtEveryLevel) {
    for (CpuLevel level : kCpuLevels) {
        if (!level_at_most(level, detected_cpu_level())) break;
        const test::ScopedEnvironment cap("ZENTROVA_CPU", cpu_level_name(level));
        for (const PinnedCase& c : kCases) {
            for (Arithmetic arithmetic : {Arithmetic::reference, Arithmetic::fixed}) {
                const std::vector<uint8_t> stream = encode_case(c, arithmetic, 1);
                ASSERT_GT(stream.size(), 100u) << c.name;
                EXPECT_EQ(stream_hash(stream), c.hash(arithmetic))
                    << c.name << " " << arithmetic_name(arithmetic) << " at "
                    << cpu_level_name(level) << ": 0x" << std::hex << stream_hash(stream);
            }
        }
    }
}

TEST(StreamPinning, TwoThreadsKeepTheBytesToo) {
    for (const PinnedCase& c : kCases) {
        const std::vector<uint8_t> stream = encode_case(c, Arithmetic::fixed, 2);
        EXPECT_EQ(stream_hash(stream), c.fixed_hash) << c.name;
    }
}

}  // namespace
}  // namespace zentrova
