/*
 * Runs the Multiplexer end to end on synthetic video and audio streams and checks the program
 * stream it writes. prepare fills the settings from the system type and writes the inputs into a
 * scratch directory. run drives the multiplexer through prepare, run and stop, then walks the
 * output with walk_program_stream. check_structure applies the shared stream rules and confirms
 * that only the inputs and the output remain. The tests then check per-format details: system
 * headers, VCD sector stuffing, DVD navigation packs, AC3 and LPCM on private stream 1, fixed and
 * variable rates, aborts, reported failures and randomly damaged inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "mux/multiplexer.h"
#include "mux/pack_layout.h"
#include "support/mux/mux_test_support.h"
#include "support/mux/stream_rules.h"
#include "support/mux/synthetic_streams.h"
#include "verify/program_stream_walker.h"

namespace zentrova::testing {
namespace {

// Reports into a RecordingReporter and raises the stop flag once the multiplexer starts
// writing, to exercise an abort in the middle of the output.
class AbortWhenWriting final : public Reporter {
  public:
    AbortWhenWriting(RecordingReporter& inner, AbortFlag& abort) : inner_(inner), abort_(abort) {}
    void error(std::string_view text) override { inner_.error(text); }
    void log(std::string_view text) override {
        inner_.log(text);
        // Only the log line that opens the output phase arms the abort, so progress reported
        // during the earlier scans cannot trigger it.
        if (text == "      Output stream...") armed_ = true;
    }
    void progress(int percent) override {
        inner_.progress(percent);
        // Once armed, the first progress above 20% sets the flag, which stops the run partway
        // through writing.
        if (armed_ && percent > 20) abort_ = 1;
    }

  private:
    RecordingReporter& inner_;
    AbortFlag& abort_;
    bool armed_ = false;
};

// What one run multiplexes: the system type, which streams are present, whether the audio is AC3
// instead of Layer II, and the recipes for the synthetic streams.
struct Job {
    SystemType type = SystemType::Mpeg1;
    bool video = true;
    bool audio = true;
    bool ac3 = false;
    VideoRecipe video_recipe;
    Layer2Recipe audio_recipe;
};

// Everything a run owns: the scratch directory holding the inputs, units files and output, the
// settings, reporter and abort flag, the streams as written, and the output with its parsed form.
struct Result {
    ScratchDir dir;
    EncodingSettings settings;
    RecordingReporter reporter;
    AbortFlag abort{0};
    WrittenVideo video;
    WrittenAudio audio;
    bool ok = false;
    std::vector<uint8_t> output;
    WalkedStream walked;
};

// Starts from mux_settings_for the system type, points every path into the scratch directory, and
// writes the synthetic streams. The video uses MPEG-2 syntax unless is_mpeg1_syntax holds for the
// type. Tests that alter settings or inputs do so between prepare and run.
void prepare(Result& r, const Job& job) {
    r.settings = mux_settings_for(job.type);
    r.settings.video_stream_path = r.dir.path("video.es");
    r.settings.audio_stream_path = r.dir.path("audio.es");
    r.settings.output_path = r.dir.path("out.mpg");
    r.settings.mux_has_video = job.video ? 1 : 0;
    r.settings.mux_has_audio = job.audio ? 1 : 0;
    if (job.video) {
        VideoRecipe recipe = job.video_recipe;
        recipe.mpeg2 = !is_mpeg1_syntax(job.type);
        r.video = make_video_stream(recipe);
        write_file(r.settings.video_stream_path, r.video.bytes);
    }
    if (job.audio) {
        if (job.ac3) {
            Ac3Recipe recipe;
            recipe.frmsizecodes.assign(60, 20);  // 192 kbit/s at 48 kHz
            r.audio = make_ac3_stream(recipe);
        } else {
            r.audio = make_layer2_stream(job.audio_recipe);
        }
        write_file(r.settings.audio_stream_path, r.audio.bytes);
    }
}

void run(Result& r, Reporter& reporter) {
    int counter = 0;
    // The naming callback appends a running count to the prefix, so no name repeats within a run.
    // The first video units file becomes tmp_v1, the name the failure test expects.
    Multiplexer multiplexer(r.settings, reporter, r.abort, [&](const std::string& prefix) {
        return r.dir.path(prefix + std::to_string(++counter));
    });
    // prepare is expected to succeed even in the failure cases, where run's result is what gets
    // judged. stop is called after every run.
    EXPECT_TRUE(multiplexer.prepare());
    r.ok = multiplexer.run();
    multiplexer.stop();
    // The output is read and walked after every run; the walker's error and end-code fields show
    // whether it parses.
    r.output = read_file(r.settings.output_path);
    r.walked = walk_program_stream(r.output);
}

// Prepares and runs a job unchanged, returning the result on the heap.
std::unique_ptr<Result> multiplex_job(const Job& job) {
    auto r = std::make_unique<Result>();
    prepare(*r, job);
    run(*r, r->reporter);
    return r;
}

// Copies the first length bytes; length must not exceed the vector's size.
std::vector<uint8_t> prefix(const std::vector<uint8_t>& bytes, size_t length) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Builds the expectations for the stream rules from the job and the streams as written.
ExpectedStreams expected_from(const Job& job, const Result& r) {
    ExpectedStreams e;
    e.type = job.type;
    e.vbr = r.settings.vbr_requested != 0;
    e.ac3 = job.ac3;
    // 28 000 bytes/s of audio alone get 13 whole sectors a second, 26 299 bytes/s.
    e.on_time = job.video || r.settings.mux_rate_fixed != 0;
    if (job.video) e.video = r.video.bytes;
    // Layer II streams from the recipe end in one zero byte that the scan excludes, so it must not
    // reach the output. AC3 streams are expected whole.
    if (job.audio) e.audio = prefix(r.audio.bytes, r.audio.bytes.size() - (job.ac3 ? 0 : 1));
    return e;
}

// The structural rules, the reports and the clean-up every run keeps.
void check_structure(const Job& job, const Result& r) {
    SCOPED_TRACE("system " + std::to_string(static_cast<int>(job.type)) +
                 (job.video ? " video" : "") + (job.audio ? " audio" : ""));
    ASSERT_TRUE(r.ok) << (r.reporter.errors.empty() ? "" : r.reporter.errors[0]);
    expect_stream_rules(r.output, expected_from(job, r));
    // The final progress report must be 100%.
    EXPECT_EQ(r.reporter.progress_values.back(), 100);
    EXPECT_TRUE(std::find(r.reporter.logs.begin(), r.reporter.logs.end(),
                          "      Output stream...") != r.reporter.logs.end());
    // Only the streams and the output remain: the units files are gone.
    auto files = r.dir.files();
    // The sorted names are compared with a list built in sorted order: audio.es, out.mpg,
    // video.es.
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {"out.mpg"};
    if (job.audio) expected.insert(expected.begin(), "audio.es");
    if (job.video) expected.push_back("video.es");
    EXPECT_EQ(files, expected);
}

TEST(Multiplexer, EverySystemTypeKeepsTheStructuralRules) {
    // Video is always present here; audio is switched on and off for each of the four system
    // types.
    for (SystemType type :
         {SystemType::Mpeg1, SystemType::Vcd, SystemType::Mpeg2, SystemType::Dvd}) {
        for (bool audio : {true, false}) {
            Job job;
            job.type = type;
            job.audio = audio;
            const auto r = multiplex_job(job);
            check_structure(job, *r);
        }
    }
}

TEST(Multiplexer, AudioOnlySelectionKeepsTheRules) {
    Job job;
    job.video = false;
    job.audio_recipe.frames = 200;
    for (SystemType type : {SystemType::Mpeg1, SystemType::Vcd}) {
        job.type = type;
        check_structure(job, *multiplex_job(job));
    }
    job.type = SystemType::Mpeg1;
    const auto r = multiplex_job(job);
    // With no video, the start pack's system header must list one stream, the MPEG audio one.
    ASSERT_TRUE(r->walked.packs[0].system_header.has_value());
    EXPECT_EQ(r->walked.packs[0].system_header->streams.size(), 1u);
    EXPECT_EQ(r->walked.packs[0].system_header->streams[0].stream_id, kMpegAudioStreamId);
}

TEST(Multiplexer, Mpeg1VideoOnlyStartSectorHasTheFifteenByteSystemHeader) {
    Job job;
    job.audio = false;
    const auto r = multiplex_job(job);
    ASSERT_TRUE(r->ok);
    const WalkedPack& start = r->walked.packs.at(0);
    ASSERT_TRUE(start.system_header.has_value());
    // The start pack holds a 15-byte system header for one stream and is 2045 bytes. The stream's
    // buffer size of 46 is the figure the buffer failure case below reports as 46 KB for video.
    EXPECT_EQ(start.system_header->size, 15u);
    EXPECT_EQ(start.size, 2045u);
    EXPECT_EQ(start.system_header->video_bound, 1u);
    EXPECT_EQ(start.system_header->audio_bound, 0u);
    EXPECT_TRUE(start.system_header->csps && start.system_header->audio_lock &&
                start.system_header->video_lock);
    ASSERT_EQ(start.system_header->streams.size(), 1u);
    EXPECT_EQ(start.system_header->streams[0].stream_id, kVideoStreamId);
    EXPECT_EQ(start.system_header->streams[0].size, 46u);
}

TEST(Multiplexer, VcdStartsWithVideoThenAudioSystemHeadersAndStuffsAudioSectors) {
    Job job;
    job.type = SystemType::Vcd;
    const auto r = multiplex_job(job);
    ASSERT_TRUE(r->ok);
    const auto& packs = r->walked.packs;
    // VCD opens with two system-header packs, the first for video only and the second for audio
    // only. Audio packs end in 20 zero bytes and video packs in none.
    ASSERT_TRUE(packs[0].system_header && packs[1].system_header);
    ASSERT_EQ(packs[0].system_header->streams.size(), 1u);
    EXPECT_EQ(packs[0].system_header->streams[0].stream_id, kVideoStreamId);
    EXPECT_EQ(packs[0].system_header->audio_bound, 0u);
    ASSERT_EQ(packs[1].system_header->streams.size(), 1u);
    EXPECT_EQ(packs[1].system_header->streams[0].stream_id, kMpegAudioStreamId);
    EXPECT_EQ(packs[1].system_header->streams[0].scale, 0u);
    EXPECT_EQ(packs[1].system_header->streams[0].size, 32u);
    EXPECT_EQ(packs[1].trailing_zero_bytes, 20u);
    EXPECT_FALSE(packs[2].system_header.has_value());
    int audio_sectors = 0;
    for (size_t i = 2; i < packs.size(); ++i) {
        const bool audio = packs[i].packets.at(0).stream_id == kMpegAudioStreamId;
        EXPECT_EQ(packs[i].trailing_zero_bytes, audio ? 20u : 0u) << "pack " << i;
        audio_sectors += audio;
        // The pack at index 3 must not start with video.
        if (i == 3) {
            EXPECT_NE(packs[i].packets.at(0).stream_id, kVideoStreamId)
                << "sector 3 takes no video";
        }
    }
    EXPECT_GT(audio_sectors, 0);
    EXPECT_EQ(packs[0].mux_rate, 3528u);
}

TEST(Multiplexer, DvdNavigationPacksPrecedeIPicturesThatStartTheirOwnPackets) {
    Job job;
    job.type = SystemType::Dvd;
    job.video_recipe.gop_count = 4;
    const auto r = multiplex_job(job);
    ASSERT_TRUE(r->ok);
    const auto& packs = r->walked.packs;
    // A navigation pack carries a system header listing four streams and exactly two packets, the
    // first on private stream 2.
    auto is_nav = [](const WalkedPack& pack) {
        return pack.system_header && pack.system_header->streams.size() == 4 &&
               pack.packets.size() == 2 && pack.packets[0].stream_id == kPrivateStream2Id;
    };
    ASSERT_TRUE(is_nav(packs[0]));

    // Where each video packet begins in the elementary stream.
    std::vector<uint64_t> i_unit_offsets;
    for (const WrittenPicture& picture : r->video.pictures)
        if (picture.type == 1) i_unit_offsets.push_back(picture.unit_offset);
    // es_offset follows the video elementary stream through the packets. nav_since_video is set by
    // each navigation pack and cleared by each video packet, so it shows whether a navigation pack
    // came between the previous video packet and this one.
    uint64_t es_offset = 0;
    bool nav_since_video = true;
    size_t stamped = 0;
    size_t next_i = 0;
    for (const WalkedPack& pack : packs) {
        if (is_nav(pack)) nav_since_video = true;
        for (const WalkedPacket& packet : pack.packets) {
            if (packet.stream_id != kVideoStreamId) continue;
            // A packet starts an I-picture when its first payload byte is at that picture's unit
            // offset.
            const bool starts_i =
                next_i < i_unit_offsets.size() && es_offset == i_unit_offsets[next_i];
            // No I-picture unit may begin inside a packet.
            if (next_i < i_unit_offsets.size()) {
                EXPECT_FALSE(i_unit_offsets[next_i] > es_offset &&
                             i_unit_offsets[next_i] < es_offset + packet.payload_size)
                    << "I-picture " << next_i << " starts inside a packet";
            }
            if (starts_i) {
                EXPECT_TRUE(packet.has_pts && packet.has_dts) << "I-picture " << next_i;
                // Every I-picture after the first must come straight after a navigation pack.
                EXPECT_TRUE(next_i == 0 || nav_since_video) << "I-picture " << next_i;
                ++next_i;
            }
            if (packet.has_pts) {
                ++stamped;
                EXPECT_TRUE(starts_i) << "only I-pictures carry time stamps";
            }
            es_offset += packet.payload_size;
            nav_since_video = false;
        }
    }
    EXPECT_EQ(next_i, i_unit_offsets.size());
    // Each I-picture was found in order, and the time-stamped packets are exactly those that start
    // one.
    EXPECT_EQ(stamped, i_unit_offsets.size());
    EXPECT_EQ(packs[0].mux_rate, 25200u);
}

TEST(Multiplexer, Ac3AudioGoesToPrivateStream1WithFrameCountAndPointer) {
    Job job;
    job.type = SystemType::Dvd;
    job.ac3 = true;
    auto r = std::make_unique<Result>();
    prepare(*r, job);
    // Bytes before the first sync word belong to no frame and are left out.
    std::vector<uint8_t> with_junk(3 + r->audio.bytes.size(), 0x0B);
    std::copy(r->audio.bytes.begin(), r->audio.bytes.end(), with_junk.begin() + 3);
    write_file(r->settings.audio_stream_path, with_junk);
    run(*r, r->reporter);
    check_structure(job, *r);
    uint64_t es_offset = 0;
    size_t next_frame = 0;
    std::vector<uint64_t> frame_offsets;
    uint64_t offset = 0;
    // The offset of each frame in the elementary stream, built from the sizes the recipe wrote.
    for (uint32_t size : r->audio.frame_sizes) {
        frame_offsets.push_back(offset);
        offset += size;
    }
    int packets = 0;
    for (const WalkedPack& pack : r->walked.packs) {
        for (const WalkedPacket& packet : pack.packets) {
            if (packet.stream_id != kPrivateStream1Id) continue;
            ++packets;
            uint32_t starting = 0;
            uint64_t first = 0;
            // Counts the frames whose first byte lies in this packet's payload and notes where the
            // first one starts. With 768-byte frames, a 2000-byte packet at stream offset 0 starts
            // frames at 0, 768 and 1536: three frames, pointer 1.
            while (next_frame < frame_offsets.size() &&
                   frame_offsets[next_frame] < es_offset + packet.payload_size) {
                if (starting++ == 0) first = frame_offsets[next_frame] - es_offset;
                ++next_frame;
            }
            EXPECT_EQ(packet.ac3_frames, starting);
            if (starting > 0) {
                // The pointer is first + 1, counted from payload_offset. So pointer minus one
                // lands on the frame's 0x0B, and pointer itself on 0x77.
                EXPECT_EQ(packet.ac3_pointer, first + 1);
                EXPECT_EQ(r->output[packet.payload_offset + packet.ac3_pointer - 1], 0x0B);
                EXPECT_EQ(r->output[packet.payload_offset + packet.ac3_pointer], 0x77);
            }
            es_offset += packet.payload_size;
        }
    }
    EXPECT_GT(packets, 1);
}

// LPCM: whole sample frames per packet, a PTS on every packet in which a 1/600 s frame
// starts, and a substream header that tells the truth about those frames.
TEST(Multiplexer, LpcmGoesToPrivateStream1InWholeSamplesWithAFrameHeader) {
    Job job;
    job.type = SystemType::Dvd;
    auto r = std::make_unique<Result>();
    prepare(*r, job);
    r->settings.dvd_audio = DvdAudio::Lpcm;
    // This decoder buffer size must show up in the first packet's buffer fields.
    r->settings.mux_audio_buffer_kb = 58;
    // 0.8 s of ramps, then half a sample frame that no packet may carry.
    std::vector<uint8_t> lpcm(38400 * 4 + 2);
    // The values change with each byte and shift by one at each 320-byte frame, so a misplaced or
    // dropped byte changes the payload compared below.
    for (size_t i = 0; i < lpcm.size(); ++i) lpcm[i] = static_cast<uint8_t>(i * 7 + i / 320);
    write_file(r->settings.audio_stream_path, lpcm);
    r->audio.bytes = lpcm;
    run(*r, r->reporter);
    ASSERT_TRUE(r->ok) << (r->reporter.errors.empty() ? "" : r->reporter.errors[0]);
    ExpectedStreams e = expected_from(job, *r);
    e.lpcm = true;
    // The two bytes of the half sample frame are dropped, so the expected audio ends before them.
    e.audio = prefix(lpcm, lpcm.size() - 2);
    expect_stream_rules(r->output, e);

    uint64_t es_offset = 0;
    int packets = 0;
    double first_pts = -1;
    for (const WalkedPack& pack : r->walked.packs) {
        for (const WalkedPacket& packet : pack.packets) {
            if (packet.stream_id != kPrivateStream1Id) continue;
            SCOPED_TRACE("packet at " + std::to_string(packet.offset));
            EXPECT_EQ(packet.substream_id, 0xA0u);
            // Packets carry only whole 4-byte sample frames.
            EXPECT_EQ(packet.payload_size % 4, 0u);
            EXPECT_EQ(packet.lpcm_format, 0x01u);  // 16 bit, 48 kHz, two channels
            EXPECT_EQ(packet.lpcm_dynamic_range, 0x80u);
            // Only the first packet carries the buffer scale and size fields.
            EXPECT_EQ(packet.buffer_fields, packets == 0);
            if (packets == 0) {
                EXPECT_EQ(packet.buffer_scale, 1u);
                EXPECT_EQ(packet.buffer_size, 58u);
            }
            // Frames of 320 bytes whose first byte lies in this packet.
            const uint64_t first_frame = (es_offset + 319) / 320;
            const uint64_t end = es_offset + packet.payload_size;
            // Frames first_frame through (end-1)/320 begin in this packet. Example: es_offset 2000
            // with 2012 bytes gives first_frame 7 at 2240 and end 4012. That is frames 7 to 12,
            // six in all, with pointer 2240 - 2000 + 4 = 244 and frame number 7.
            const uint32_t starting = first_frame * 320 < end
                                          ? static_cast<uint32_t>((end - 1) / 320 - first_frame + 1)
                                          : 0;
            EXPECT_EQ(packet.ac3_frames, starting);
            EXPECT_EQ(packet.has_pts, starting > 0);
            if (starting > 0) {
                EXPECT_EQ(packet.ac3_pointer, first_frame * 320 - es_offset + 4);
                // The frame number counts modulo 20.
                EXPECT_EQ(packet.lpcm_frame_number, first_frame % 20);
                // 1/600 s is 150 ticks of 90 kHz.
                if (first_pts < 0) first_pts = static_cast<double>(packet.pts);
                EXPECT_EQ(static_cast<double>(packet.pts), first_pts + 150.0 * first_frame);
            }
            es_offset = end;
            ++packets;
        }
    }
    // Every byte except the final half sample frame was carried.
    EXPECT_EQ(es_offset, lpcm.size() - 2);
    EXPECT_GT(packets, 70);
}

TEST(Multiplexer, FixedRateBelowTheDataRateLogsTheWarning) {
    Job job;
    auto r = std::make_unique<Result>();
    prepare(*r, job);
    // A fixed mux rate of 500 lies far below the 25000 bytes/s the inputs need, which triggers the
    // warning. The run still succeeds and writes 500 as the mux rate.
    r->settings.mux_rate_fixed = 500;
    run(*r, r->reporter);
    ASSERT_TRUE(r->ok);
    const auto& logs = r->reporter.logs;
    const auto warning =
        std::find(logs.begin(), logs.end(), "      Mux rate may be too low for data rate,");
    ASSERT_NE(warning, logs.end());
    ASSERT_NE(warning + 1, logs.end());
    EXPECT_EQ(*(warning + 1), "        watch for PTS/DTS underflows.");
    EXPECT_EQ(*(warning + 2), "      Total data rate : 25000 bytes/sec");
    EXPECT_EQ(r->walked.packs.at(0).mux_rate, 500u);
}

TEST(Multiplexer, VbrMultiplexingWritesNoPaddingAndLetsTheClockJump) {
    Job job;
    job.type = SystemType::Mpeg2;
    job.video_recipe.gop_count = 3;
    job.video_recipe.i_size = 60000;  // bursts well above the average rate
    auto r = std::make_unique<Result>();
    prepare(*r, job);
    r->settings.vbr_requested = 1;
    r->settings.mux_vbr = 1;  // as the set-up marks VBR-coded video
    run(*r, r->reporter);
    check_structure(job, *r);
    const auto& packs = r->walked.packs;
    double smallest_step = 1e18;
    double largest_step = 0;
    for (size_t i = 1; i < packs.size(); ++i) {
        // The steps in SCR between consecutive packs must all be positive. Without padding packs,
        // the clock must also jump further after some packs than after others.
        const double step = packs[i].scr_ticks() - packs[i - 1].scr_ticks();
        smallest_step = std::min(smallest_step, step);
        largest_step = std::max(largest_step, step);
    }
    EXPECT_GT(smallest_step, 0);
    EXPECT_GT(largest_step, 1.5 * smallest_step);
}

TEST(Multiplexer, AbortEndsTheStreamProperlyAndSucceeds) {
    Job job;
    job.type = SystemType::Vcd;
    job.video_recipe.gop_count = 6;
    job.audio_recipe.frames = 120;
    auto r = std::make_unique<Result>();
    prepare(*r, job);
    AbortWhenWriting reporter(r->reporter, r->abort);
    run(*r, reporter);
    EXPECT_TRUE(r->ok);
    ASSERT_EQ(r->walked.error, "");
    EXPECT_TRUE(r->walked.end_code);
    // Even an aborted VCD ends on a whole number of 2324-byte sectors with an end code.
    EXPECT_EQ(r->output.size() % 2324, 0u);
    // Less video than the input was written, so the abort took effect partway through.
    EXPECT_LT(r->walked.payloads[kVideoStreamId].size(), r->video.bytes.size());
    EXPECT_EQ(r->reporter.progress_values.back(), 100);
    // Only the two inputs and the output remain.
    EXPECT_EQ(r->dir.files().size(), 3u);  // no units files left

    // A stop requested before the run leaves nothing behind.
    auto early = std::make_unique<Result>();
    prepare(*early, job);
    // With the flag set before the run, run still returns true, but no output file is created.
    early->abort = 1;
    run(*early, early->reporter);
    EXPECT_TRUE(early->ok);
    EXPECT_FALSE(std::filesystem::exists(early->settings.output_path));
    EXPECT_EQ(early->dir.files().size(), 2u);
}

TEST(Multiplexer, FailuresAreReportedOnceAndLeaveNoUnitsFiles) {
    struct Case {
        std::string name;
        std::function<void(Result&)> damage;
        std::string message;
    } cases[] = {
        {"output folder missing",
         [](Result& r) { r.settings.output_path = r.dir.path("missing/out.mpg"); },
         "Unable to open program file {dir}/missing/out.mpg: No such file or directory."},
        {"video without pictures",
         [](Result& r) {
             VideoRecipe recipe;
             recipe.end_code = false;
             recipe.gop_count = 1;
             recipe.gop_size = 1;
             write_file(r.settings.video_stream_path, make_video_stream(recipe).bytes);
         },
         "Unable to read from video units file {dir}/tmp_v1."},
        {"audio missing", [](Result& r) { std::filesystem::remove(r.settings.audio_stream_path); },
         "Input file {dir}/audio.es was not found."},
        {"audio id bit 0",
         [](Result& r) {
             Layer2Recipe recipe;
             recipe.id_bit = 0;
             write_file(r.settings.audio_stream_path, make_layer2_stream(recipe).bytes);
         },
         "Error in MPEG stream at offset (bits) 12: supposed marker bit not found."},
        {"sector size", [](Result& r) { r.settings.mux_sector_size = 100; },
         "Invalid sector size 100."},
        {"buffer", [](Result& r) { r.settings.mux_audio_buffer_kb = 1; },
         "Decoder buffer sizes 46 KB (video) and 1 KB (audio) cannot hold one packet."},
    };
    for (const Case& c : cases) {
        Job job;
        auto r = std::make_unique<Result>();
        prepare(*r, job);
        // Each case damages a freshly prepared job before the run.
        c.damage(*r);
        run(*r, r->reporter);
        EXPECT_FALSE(r->ok) << c.name;
        std::string message = c.message;
        const std::string dir = r->dir.root().string();
        // {dir} in the expected text stands for the scratch directory's root and is replaced
        // before comparing.
        if (auto at = message.find("{dir}"); at != std::string::npos) message.replace(at, 5, dir);
        ASSERT_EQ(r->reporter.errors.size(), 1u) << c.name;
        EXPECT_EQ(r->reporter.errors[0], message);
        // Whatever failed, no file with the tmp_ prefix given to units files may remain.
        for (const std::string& name : r->dir.files())
            EXPECT_EQ(name.rfind("tmp_", 0), std::string::npos) << c.name << ": " << name;
    }
}

}  // namespace
}  // namespace zentrova::testing

namespace zentrova::testing {
namespace {

TEST(Multiplexer, DamagedStreamsEndInAReportOrAWellFormedFile) {
    // Bytes flipped in the headers of both streams: the run either refuses with one
    // message or writes a file that parses to its end code; it never hangs or crashes.
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so each round damages the same bytes
    // every time the test runs. The shift drops the low bits before the modulo.
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int round = 0; round < 24; ++round) {
        Job job;
        // Even rounds cycle through the SystemType values 0, 1 and 2; odd rounds use value 4.
        job.type = static_cast<SystemType>(round % 2 == 0 ? round % 3 : 4);
        job.video_recipe.gop_count = 2;
        job.audio_recipe.frames = 30;
        auto r = std::make_unique<Result>();
        prepare(*r, job);
        std::vector<uint8_t> video = r->video.bytes;
        std::vector<uint8_t> audio = r->audio.bytes;
        for (int flip = 0; flip < 6; ++flip) {
            // Aim at headers: the first bytes and the bytes right after start codes.
            const auto& picture =
                r->video.pictures[next(static_cast<uint32_t>(r->video.pictures.size()))];
            // One of the six bytes starting three past a picture's offset is changed; xoring with
            // 1 to 255 always alters it.
            video[picture.picture_offset + 3 + next(6)] ^= static_cast<uint8_t>(1 + next(255));
            // One of the first four bytes in one of the first 30 frame-sized slots of the audio is
            // changed.
            audio[next(4) + r->audio.frame_sizes[0] * next(30)] ^=
                static_cast<uint8_t>(1 + next(255));
        }
        // Some rounds also cut the video to half or the audio to a third; round 0 cuts both.
        if (round % 5 == 0) video.resize(video.size() / 2);
        if (round % 7 == 0) audio.resize(audio.size() / 3);
        write_file(r->settings.video_stream_path, video);
        write_file(r->settings.audio_stream_path, audio);
        run(*r, r->reporter);
        // A successful run must leave a file that the walker parses to its end code, with no error
        // reported. A failed run must report exactly once.
        if (r->ok) {
            EXPECT_EQ(r->walked.error, "") << "round " << round;
            EXPECT_TRUE(r->walked.end_code) << "round " << round;
            EXPECT_TRUE(r->reporter.errors.empty());
        } else {
            EXPECT_EQ(r->reporter.errors.size(), 1u) << "round " << round;
        }
        // Either way, no units file may be left behind.
        for (const std::string& name : r->dir.files())
            EXPECT_EQ(name.rfind("tmp_", 0), std::string::npos) << "round " << round;
    }
}

}  // namespace
}  // namespace zentrova::testing
