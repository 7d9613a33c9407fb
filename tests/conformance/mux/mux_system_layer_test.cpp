// ffprobe reads our system layer: the streams are found with their codecs, and every time
// stamp our packets carry is one ffprobe reports for that stream. The picture and frame
// data are synthetic (valid headers only), so this checks the layer alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "mux/multiplexer.h"
#include "mux/pack_layout.h"
#include "support/mux/mux_test_support.h"
#include "support/mux/stream_rules.h"
#include "support/mux/synthetic_streams.h"
#include "verify/program_stream_walker.h"

namespace zentrova::testing {
namespace {

// Runs the command through popen and collects its standard output in 4 KiB reads until fread
// returns 0. Standard error is not captured. When popen fails the result is empty, so the find
// checks below fail and print the empty text.
std::string run_command(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

TEST(MuxSystemLayer, FfprobeFindsTheStreamsAndOurTimeStamps) {
    for (SystemType type :
         {SystemType::Mpeg1, SystemType::Vcd, SystemType::Mpeg2, SystemType::Dvd}) {
        // Trace the enum's numeric value so a failure names which of the four system types
        // produced it.
        SCOPED_TRACE(static_cast<int>(type));
        ScratchDir dir;
        EncodingSettings settings = mux_settings_for(type);
        settings.video_stream_path = dir.path("v");
        settings.audio_stream_path = dir.path("a");
        settings.output_path = dir.path("out.mpg");
        settings.mux_has_video = settings.mux_has_audio = 1;
        VideoRecipe video;
        // Types with MPEG-1 syntax get an MPEG-1 elementary stream; the codec name expected from
        // ffprobe below follows this flag.
        video.mpeg2 = !is_mpeg1_syntax(type);
        video.gop_count = 4;
        write_file(settings.video_stream_path, make_video_stream(video).bytes);
        Layer2Recipe audio;
        audio.frames = 80;
        write_file(settings.audio_stream_path, make_layer2_stream(audio).bytes);
        RecordingReporter reporter;
        AbortFlag abort{0};
        int counter = 0;
        // Each temporary file the multiplexer asks for is the given prefix plus a counter that
        // rises on each call, inside the scratch folder, so no two names collide.
        Multiplexer multiplexer(settings, reporter, abort, [&](const std::string& prefix) {
            return dir.path(prefix + std::to_string(++counter));
        });
        ASSERT_TRUE(multiplexer.run());

        const std::string streams =
            run_command("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                        settings.output_path + "'");
        EXPECT_NE(streams.find(video.mpeg2 ? "mpeg2video" : "mpeg1video"), std::string::npos)
            << streams;
        EXPECT_NE(streams.find("mp2"), std::string::npos) << streams;
        // The navigation stream must appear for DVD and must be absent for every other type.
        EXPECT_EQ(streams.find("dvd_nav_packet") != std::string::npos, type == SystemType::Dvd);

        // codec_type,pts,dts per packet, time base 1/90000.
        std::istringstream packets(
            run_command("ffprobe -v error -show_entries packet=codec_type,pts,dts -of csv=p=0 '" +
                        settings.output_path + "'"));
        // A set of whole CSV lines: duplicate stamps collapse, so the loop below checks
        // membership, not counts.
        std::set<std::string> probed;
        for (std::string line; std::getline(packets, line);) probed.insert(line);
        const std::vector<uint8_t> output = read_file(settings.output_path);
        const WalkedStream walked = walk_program_stream(output);
        ASSERT_EQ(walked.error, "");
        expect_std_buffers_kept(walked, output);
        int checked = 0;
        for (const WalkedPack& pack : walked.packs) {
            for (const WalkedPacket& packet : pack.packets) {
                if (!packet.has_pts) continue;
                const bool is_video = packet.stream_id == kVideoStreamId;
                // Keys take ffprobe's line form. A packet without DTS is looked up with its PTS
                // twice, e.g. PTS 3600 gives "audio,3600,3600". Any stream id other than the video
                // one is keyed as audio.
                const std::string key = std::string(is_video ? "video," : "audio,") +
                                        std::to_string(packet.pts) + "," +
                                        std::to_string(packet.has_dts ? packet.dts : packet.pts);
                EXPECT_EQ(probed.count(key), 1u) << key;
                ++checked;
            }
        }
        // More than 20 stamped packets shows the walk saw real content rather than passing on an
        // empty match.
        EXPECT_GT(checked, 20);
    }
}

}  // namespace
}  // namespace zentrova::testing
