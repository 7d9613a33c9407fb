/*
 * Drives external decoders and probes through the shell and turns what they write back into planes
 * and strings the conformance tests compare. Each command runs through run_command, which merges
 * stderr into the captured text. The decoders' routine notes are filtered out so that only real
 * warnings remain, and their output files are cut into Y, Cb and Cr planes inside a work folder
 * that is removed afterwards. psnr compares planes, and parse_stream reads picture and sequence
 * header fields straight from the stream bytes.
 */
#include "decoder_tools.h"
#include "support/required_tool.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zentrova::conformance {

CommandResult run_command(const std::string& command) {
    CommandResult r;
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    // If the shell cannot start, status stays -1 and the output stays empty.
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
    // This is pclose's raw wait status, not a bare exit code; callers here only compare it with 0.
    r.status = ::pclose(p);
    return r;
}

namespace {

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Drops the demuxer's note about estimating the duration of a bare elementary stream.
std::string decoder_messages(const std::string& output) {
    std::istringstream in(output);
    std::string line, kept;
    while (std::getline(in, line)) {
        if (line.find("Estimating duration from bitrate") != std::string::npos) continue;
        if (line.empty()) continue;
        kept += line + "\n";
    }
    return kept;
}

}  // namespace

Decoded decode_with_ffmpeg(const std::string& stream, int width, int height, int chroma_format,
                           const std::string& work_dir) {
    testing_support::require_tool("ffmpeg");
    Decoded d;
    const std::string raw = work_dir + "/ffmpeg.yuv";
    const char* format = chroma_format == 2 ? "yuv422p" : "yuv420p";
    const CommandResult r =
        run_command("ffmpeg -nostdin -v warning -y -i '" + stream +
                    "' -fps_mode passthrough -f rawvideo -pix_fmt " + format + " '" + raw + "'");
    d.messages = decoder_messages(r.output);
    if (r.status != 0) d.messages += "ffmpeg failed\n";
    const std::vector<uint8_t> bytes = read_all(raw);
    const size_t ysize = static_cast<size_t>(width) * height;
    const size_t csize = chroma_format == 2 ? ysize / 2 : ysize / 4;
    // A 720x576 4:2:0 frame: ysize 414,720, csize 103,680, so 622,080 bytes per frame.
    const size_t frame = ysize + 2 * csize;
    // Only whole frames are taken: a cut-off tail, or a missing output file, adds no picture.
    for (size_t at = 0; at + frame <= bytes.size(); at += frame) {
        DecodedPicture p;
        p.y.assign(bytes.begin() + static_cast<long>(at),
                   bytes.begin() + static_cast<long>(at + ysize));
        p.cb.assign(bytes.begin() + static_cast<long>(at + ysize),
                    bytes.begin() + static_cast<long>(at + ysize + csize));
        p.cr.assign(bytes.begin() + static_cast<long>(at + ysize + csize),
                    bytes.begin() + static_cast<long>(at + frame));
        d.pictures.push_back(std::move(p));
    }
    std::filesystem::remove(raw);
    return d;
}

Decoded decode_with_mpeg2dec(const std::string& stream, int width, int height, int chroma_format,
                             const std::string& work_dir) {
    testing_support::require_tool("mpeg2dec");
    Decoded d;
    const std::string dir = work_dir + "/mpeg2dec";
    // Cleared first, so numbered pictures left by an earlier decode cannot be read as this one's.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const CommandResult r = run_command("cd '" + dir + "' && mpeg2dec -o pgm '" + stream + "'");
    // mpeg2dec prints nothing but its closing count when the stream is sound.
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.find("frames decoded in") != std::string::npos ||
            line.rfind("libmpeg2-", 0) == 0)
            continue;
        d.messages += line + "\n";
    }
    if (r.status != 0) d.messages += "mpeg2dec failed\n";
    const int cw = width / 2;
    const int ch = chroma_format == 2 ? height : height / 2;
    // Pictures are read as 0.pgm, 1.pgm and so on until the first missing number.
    for (int n = 0;; ++n) {
        const std::string path = dir + "/" + std::to_string(n) + ".pgm";
        if (!std::filesystem::exists(path)) break;
        const std::vector<uint8_t> bytes = read_all(path);
        // Header "P5\n<w> <h>\n255\n", then rows: luma, then each chroma row of Cb and Cr
        // side by side.
        size_t pos = 0;
        int fields = 0;
        // Skips the four whitespace-separated tokens "P5", width, height and 255.
        while (pos < bytes.size() && fields < 4) {
            while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
            while (pos < bytes.size() && !std::isspace(bytes[pos])) ++pos;
            ++fields;
        }
        // Steps over the single whitespace byte that ends the header.
        ++pos;
        const size_t ysize = static_cast<size_t>(width) * height;
        // A file too short for the planes ends the loop; later numbers are not read.
        if (bytes.size() < pos + ysize + 2 * static_cast<size_t>(cw) * ch) break;
        DecodedPicture p;
        p.y.assign(bytes.begin() + static_cast<long>(pos),
                   bytes.begin() + static_cast<long>(pos + ysize));
        for (int row = 0; row < ch; ++row) {
            // Each chroma row in the file is width bytes long: for width 720, Cb is bytes 0 to 359
            // and Cr bytes 360 to 719.
            const size_t start = pos + ysize + static_cast<size_t>(row) * width;
            p.cb.insert(p.cb.end(), bytes.begin() + static_cast<long>(start),
                        bytes.begin() + static_cast<long>(start + cw));
            p.cr.insert(p.cr.end(), bytes.begin() + static_cast<long>(start + cw),
                        bytes.begin() + static_cast<long>(start + 2 * cw));
        }
        d.pictures.push_back(std::move(p));
    }
    std::filesystem::remove_all(dir);
    return d;
}

std::string picture_types_with_ffprobe(const std::string& stream) {
    testing_support::require_tool("ffprobe");
    const CommandResult r =
        run_command("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 '" + stream + "'");
    std::string types;
    for (char c : r.output) {
        // Keeps only the type letters and drops the newlines between frames.
        if (c == 'I' || c == 'P' || c == 'B') types += c;
    }
    return types;
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double sse = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sse += d * d;
    }
    // Identical planes, or n of 0, return 99 in place of an infinite value.
    if (sse == 0.0) return 99.0;
    // Example: n = 100 and sse = 650.25 give 10 · log10(6,502,500 / 650.25) = 10 · log10(10,000) =
    // 40 dB.
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sse);
}

StreamFacts parse_stream(const std::vector<uint8_t>& b) {
    StreamFacts f;
    f.size = b.size();
    // Stopping 12 bytes short keeps the reads up to b[i + 10] inside the buffer.
    for (size_t i = 0; i + 12 < b.size(); ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
        const uint8_t code = b[i + 3];
        if (code == 0x00) {
            f.picture_offsets.push_back(i);
            const uint32_t bits = (static_cast<uint32_t>(b[i + 4]) << 24) | (b[i + 5] << 16) |
                                  (b[i + 6] << 8) | b[i + 7];
            // temporal_reference 10, picture_coding_type 3, vbv_delay 16
            f.picture_types.push_back(static_cast<int>((bits >> 19) & 7));
            f.vbv_delays.push_back(static_cast<int>((bits >> 3) & 0xFFFF));
        } else if (code == 0xB3) {
            // Bytes 8 to 10 follow the size, aspect and frame-rate fields; their top 18 bits are
            // bit_rate_value, counted in 400 bit/s units, so 24,500 means 9.8 Mbit/s.
            const uint32_t bits =
                (static_cast<uint32_t>(b[i + 8]) << 16) | (b[i + 9] << 8) | b[i + 10];
            f.sequence_bit_rate_values.push_back(bits >> 6);
        }
    }
    return f;
}

}  // namespace zentrova::conformance
