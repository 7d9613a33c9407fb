// Multiplexing speed in MB/s of output on synthetic elementary streams: a 10-second
// 720x480 DVD job and a 10-second VCD job, each with 224 kbit/s Layer II audio. The
// streams carry valid headers and arbitrary picture and frame data, which is all the
// multiplexer looks at.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/encoding_settings.h"
#include "common/reporter.h"
#include "mux/multiplexer.h"

namespace {

using namespace zentrova;

// Writes bits most significant first into a byte that is appended to the caller's vector once
// eight bits are in it. A partial byte stays held here, so the stream is only complete after a
// call to start_code or data pads it out.
class Bits {
  public:
    explicit Bits(std::vector<uint8_t>& out) : out_(out) {}
    // Takes the low count bits of value, highest first. For example put(5, 3) then put(1, 5)
    // shifts in 101 then 00001 and appends the byte 0xA1.
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = static_cast<uint8_t>((byte_ << 1) | ((value >> i) & 1));
            if (++used_ == 8) {
                out_.push_back(byte_);
                used_ = 0;
            }
        }
    }
    // Zero bits pad to a byte boundary first, so the 00 00 01 prefix and its id byte always begin
    // on a whole byte.
    void start_code(uint32_t id) {
        while (used_ != 0) put(0, 1);
        put(0x000001, 24);
        put(id, 8);
    }
    // Appends count payload bytes from a linear congruential generator after padding to a byte.
    // Each byte is 1 + (top byte % 255), which is 1..255. No zero byte can occur, so a start-code
    // prefix never forms inside the payload. The seed is passed by reference so later calls
    // continue the same sequence.
    void data(size_t count, uint32_t& seed) {
        while (used_ != 0) put(0, 1);
        for (size_t i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            out_.push_back(static_cast<uint8_t>(1 + (seed >> 24) % 255));  // never 00 00 01
        }
    }

  private:
    // A reference, so a Bits must not outlive the vector it writes to.
    std::vector<uint8_t>& out_;
    uint8_t byte_ = 0;
    // Bits already shifted into byte_: 0..7 between calls.
    int used_ = 0;
};

// GOPs of 12 (I P B B ...) in coding order; sizes in bytes per picture type.
std::vector<uint8_t> video_stream(bool mpeg2, uint32_t width, uint32_t height, uint32_t rate_code,
                                  uint32_t bit_rate, int pictures, uint32_t i_size, uint32_t p_size,
                                  uint32_t b_size) {
    std::vector<uint8_t> out;
    Bits bits(out);
    uint32_t seed = 7;
    // For each position in a GOP of 12, in coding order, gives {picture coding type, temporal
    // reference}, with 1 = I, 2 = P and 3 = B. Position 1 is the P shown fourth (reference 3). The
    // two B pictures coded after it are shown before it (references 1 and 2).
    const uint32_t order[12][2] = {{1, 0}, {2, 3}, {3, 1}, {3, 2}, {2, 6},  {3, 4},
                                   {3, 5}, {2, 9}, {3, 7}, {3, 8}, {2, 11}, {3, 10}};
    for (int n = 0; n < pictures; ++n) {
        // Every 12th picture starts a new sequence with a sequence header. The bit rate field
        // counts 400 bit/s units, so the DVD job's 15000 is 6 Mbit/s and the VCD job's 2875 is
        // 1.15 Mbit/s.
        if (n % 12 == 0) {
            bits.start_code(0xB3);
            bits.put(width, 12);
            bits.put(height, 12);
            bits.put(2, 4);
            bits.put(rate_code, 4);
            bits.put(bit_rate, 18);
            bits.put(1, 1);
            bits.put(112, 10);
            bits.put(0, 3);
            if (mpeg2) {
                bits.start_code(0xB5);
                bits.put(1, 4);     // sequence extension
                bits.put(0x48, 8);  // Main profile, Main level
                bits.put(1, 1);     // progressive_sequence
                bits.put(1, 2);     // 4:2:0
                bits.put(0, 16);
                bits.put(1, 1);
                bits.put(0, 16);
            }
            // GOP header with a zero time code, followed by the two bits 1 0: closed_gop set,
            // broken_link clear.
            bits.start_code(0xB8);
            bits.put(0, 25);
            bits.put(0x2, 2);
        }
        const uint32_t type = order[n % 12][0];
        bits.start_code(0x00);
        bits.put(order[n % 12][1], 10);
        bits.put(type, 3);
        bits.put(0xFFFF, 16);
        bits.put(0, type == 1 ? 1 : type == 2 ? 5 : 9);
        if (mpeg2) {
            bits.start_code(0xB5);
            bits.put(0x8FFFF, 20);
            bits.put(0x3, 4);  // intra_dc_precision 0, frame picture
            bits.put(0x106, 10);
        }
        // One slice start code, followed by payload whose size depends on the picture type.
        bits.start_code(0x01);
        bits.data(type == 1 ? i_size : type == 2 ? p_size : b_size, seed);
    }
    // Sequence end code; start_code pads it to a byte, so no partial byte is left.
    bits.start_code(0xB7);
    return out;
}

// At 44.1 kHz and 224 kbit/s a Layer II frame is 144*224000/44100 = 731.43 bytes. The fractional
// part is tracked as a remainder: 32256000 % 44100 = 18900 is added for each frame, and a padding
// byte is taken whenever the sum reaches 44100. That gives 18900, 37800, then 56700 → padded
// (12600 left), so 3 of every 7 frames are padded.
std::vector<uint8_t> layer2_stream(int frames) {
    std::vector<uint8_t> out;
    Bits bits(out);
    uint32_t seed = 11;
    uint64_t remainder = 0;
    for (int k = 0; k < frames; ++k) {
        remainder += 144ull * 224000 % 44100;
        const uint32_t padding = remainder >= 44100 ? 1 : 0;
        if (padding) remainder -= 44100;
        bits.put(0xFFFD, 16);  // sync, MPEG-1, Layer II, no CRC
        // Bit-rate index 11, sampling-rate index 0 (44.1 kHz) and the padding bit.
        bits.put((11u << 4) | (0u << 2) | (padding << 1), 8);
        // Stereo mode, original bit set, no emphasis.
        bits.put(0x04, 8);
        // The four header bytes are already written, so each frame totals 731 or 732 bytes.
        bits.data(731 + padding - 4, seed);
    }
    out.push_back(0);
    return out;
}

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct Job {
    std::filesystem::path dir;
    EncodingSettings settings;
};

// The folder name holds the process id and the system type, so the VCD and DVD arguments and
// concurrent runs each get their own files. Both elementary streams are written here, once, and
// every iteration multiplexes the same inputs.
Job make_job(SystemType type) {
    Job job;
    job.dir = std::filesystem::temp_directory_path() /
              ("zentrova_bench_mux_" + std::to_string(::getpid()) + "_" +
               std::to_string(static_cast<int>(type)));
    std::filesystem::create_directories(job.dir);
    EncodingSettings& s = job.settings;
    s.system_type = s.mux_system_type = type;
    s.mux_packets_per_pack = 1;
    s.mux_audio_buffer_kb = 4;
    s.mux_has_video = s.mux_has_audio = 1;
    s.video_stream_path = (job.dir / "video").string();
    s.audio_stream_path = (job.dir / "audio").string();
    s.output_path = (job.dir / "out.mpg").string();
    if (type == SystemType::Dvd) {
        s.mux_sector_size = 2048;
        s.mux_video_buffer_kb = 232;
        s.mux_rate_fixed = 25200;
        s.mux_video_delay_ms = s.mux_audio_delay_ms = 180;
        s.mux_dvd_i_picture_marking = s.mux_private_stream_2 = 1;
        s.mux_timestamp_mode = 2;
        // 300 pictures at 29.97 fps, about 6 Mbit/s.
        write(s.video_stream_path,
              video_stream(true, 720, 480, 4, 15000, 300, 60000, 30000, 15000));
    } else {
        s.mux_sector_size = 2324;
        s.mux_video_buffer_kb = 46;
        s.mux_rate_fixed = 3528;
        s.mux_video_delay_ms = s.mux_audio_delay_ms = 344;
        s.mux_start_delay_sectors = 30;
        s.mux_vcd_audio_stuffing = 1;
        // 250 pictures at 25 fps, 1 150 kbit/s.
        write(s.video_stream_path, video_stream(false, 352, 288, 3, 2875, 250, 14000, 6000, 4000));
    }
    // 383 frames of 1152 samples is 441216 samples, about 10.005 s at 44.1 kHz.
    write(s.audio_stream_path, layer2_stream(383));  // 10 s at 44.1 kHz
    return job;
}

// Each iteration reruns the whole multiplexer over the same two files and overwrites out.mpg. The
// output size is summed, and with UseRealTime the reported rate is bytes per wall second.
void BM_Multiplex(benchmark::State& state) {
    const Job job = make_job(static_cast<SystemType>(state.range(0)));
    NullReporter reporter;
    AbortFlag abort{0};
    int counter = 0;
    // Temporary names are numbered by a counter captured by reference, so each name the
    // multiplexer asks for within the job folder is distinct.
    Multiplexer multiplexer(job.settings, reporter, abort, [&](const std::string& prefix) {
        return (job.dir / (prefix + std::to_string(++counter))).string();
    });
    int64_t bytes = 0;
    for (auto _ : state) {
        if (!multiplexer.run()) {
            state.SkipWithError("multiplexing failed");
            break;
        }
        bytes += static_cast<int64_t>(std::filesystem::file_size(job.settings.output_path));
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel(job.settings.mux_system_type == SystemType::Dvd ? "DVD 10 s 720x480"
                                                                   : "VCD 10 s 352x288");
    // remove_all deletes the inputs, the output and any temporary files the multiplexer made in
    // the folder.
    std::filesystem::remove_all(job.dir);
}

// Each Arg is a SystemType cast to int; the benchmark casts it back with state.range(0).
BENCHMARK(BM_Multiplex)
    ->Arg(static_cast<int>(SystemType::Vcd))
    ->Arg(static_cast<int>(SystemType::Dvd))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
