/*
 * Runs ffprobe and ffmpeg through a shell pipe and turns their text output into values a test can
 * check. run_command underlies the other three functions. probe_streams turns ffprobe's flat
 * key=value lines into one map per stream index. decoder_complaints returns what a null decode of
 * every stream prints at warning level. decode_timeline reads showinfo and ashowinfo lines for
 * picture times, mean luma and the audio format, while ffmpeg writes the first audio stream into
 * work_dir as raw little-endian 16-bit samples.
 */
#include "decoder_runs.h"
#include "support/required_tool.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>

namespace zentrova::system_test {

// Returns only the command's standard output, so callers append 2>&1 to capture its errors as
// well. If popen fails the result is empty, and the unique_ptr's deleter runs pclose on every way
// out.
std::string run_command(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        out.append(buffer.data(), n);
    return out;
}

std::vector<ProbedStream> probe_streams(const std::string& file) {
    testing_support::require_tool("ffprobe");
    // Lines such as streams.stream.0.codec_name="mp2".
    std::istringstream lines(run_command(
        "ffprobe -v error -show_entries "
        "stream=codec_name,codec_type,width,height,r_frame_rate,sample_rate,channels,bit_rate "
        "-of flat '" +
        file + "' 2>&1"));
    // Example: streams.stream.1.width=352 gives index 1, key width and value 352. Surrounding
    // quotes are left out of the value.
    static const std::regex line_form(R"(streams\.stream\.(\d+)\.(\w+)=\"?([^\"]*)\"?)");
    std::vector<ProbedStream> streams;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, line_form)) continue;
        const size_t index = std::stoul(m[1].str());
        // Growing the vector to index+1 lets indices arrive in any order. An index that is never
        // listed stays an empty map.
        if (streams.size() <= index) streams.resize(index + 1);
        streams[index][m[2].str()] = m[3].str();
    }
    return streams;
}

std::string decoder_complaints(const std::string& file) {
    testing_support::require_tool("ffmpeg");
    return run_command("ffmpeg -nostdin -hide_banner -v warning -i '" + file +
                       "' -map 0 -f null - 2>&1");
}

DecodedTimeline decode_timeline(const std::string& file, const std::string& work_dir,
                                bool with_audio) {
    testing_support::require_tool("ffmpeg");
    const std::string audio_path = work_dir + "/decoded_audio.s16";
    // Deleting any earlier file first means a run without audio reads no stale bytes, so samples
    // stays empty.
    std::remove(audio_path.c_str());
    // -copyts keeps the stream's own time stamps, so pictures and sound share one clock.
    const std::string audio_output =
        with_audio ? " -map 0:a:0 -af ashowinfo -f s16le '" + audio_path + "'" : std::string();
    const std::string report =
        run_command("ffmpeg -nostdin -hide_banner -v info -copyts -i '" + file +
                    "' -map 0:v:0 -vf showinfo -f null -" + audio_output + " 2>&1");
    static const std::regex picture_line(
        R"(Parsed_showinfo.*pts_time:\s*([-0-9.e]+).*mean:\[(\d+))");
    // Only the line for audio frame n:0 matches, so audio_start is the time of the first decoded
    // audio frame.
    static const std::regex audio_line(
        R"(Parsed_ashowinfo.*n:\s*0 .*pts_time:\s*([-0-9.e]+).*channels:\s*(\d+).*rate:\s*(\d+))");
    DecodedTimeline t;
    std::istringstream lines(report);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, picture_line)) {
            t.picture_times.push_back(std::stod(m[1].str()));
            t.picture_luma.push_back(std::stod(m[2].str()));
        } else if (std::regex_search(line, m, audio_line)) {
            t.audio_start = std::stod(m[1].str());
            t.channels = std::stoi(m[2].str());
            t.sample_rate = std::stoi(m[3].str());
        } else if (line.find("Parsed_") == std::string::npos) {
            t.messages += line + "\n";
        }
    }
    std::ifstream in(audio_path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    // Each sample is two bytes, low byte first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1. An
    // odd trailing byte is ignored.
    t.samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < t.samples.size(); ++i)
        t.samples[i] = static_cast<int16_t>(static_cast<uint16_t>(
            static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return t;
}

}  // namespace zentrova::system_test
