#pragma once

// ffprobe and ffmpeg as the oracles of our system streams: the streams they list, what they
// complain about while decoding, and the decoded pictures and sound with their times.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zentrova::system_test {

std::string run_command(const std::string& command);

// One stream as ffprobe lists it: its fields by name ("codec_name", "width", ...).
using ProbedStream = std::map<std::string, std::string>;
std::vector<ProbedStream> probe_streams(const std::string& file);

// Everything ffmpeg prints at warning level or above while decoding every stream.
std::string decoder_complaints(const std::string& file);

// The decoded file on one time line (seconds from the file's first time stamp).
struct DecodedTimeline {
    std::vector<double> picture_times;  // display order
    std::vector<double> picture_luma;   // mean Y of each picture
    double audio_start = 0;             // time of the first decoded sample
    int sample_rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
    std::string messages;          // what ffmpeg printed besides the frame lines
};
DecodedTimeline decode_timeline(const std::string& file, const std::string& work_dir,
                                bool with_audio);

}  // namespace zentrova::system_test
