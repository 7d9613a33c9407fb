/*
 * Builds the display texts for the job list: a caption and pixel width per column, file name
 * helpers, a size label, and the eight cells of a row built from a job and the probe of its
 * source.
 */
#include "app/row_texts.h"

#include <sys/stat.h>

#include "common/text_format.h"

namespace zentrova {

uint32_t duration_seconds(uint32_t length_frames, float frame_rate) {
    // Rounded to the nearest integer; a rate below 0.5 (or not a number) would divide by 0.
    if (!(frame_rate >= 0.5f)) return 0;
    // A rate beyond the frame count gives 0 seconds; clamping first keeps the conversion
    // defined for absurd header values.
    const double rounded = static_cast<double>(frame_rate) + 0.5;
    if (rounded > static_cast<double>(length_frames)) return 0;
    // Truncating after adding 0.5 rounds to the nearest whole rate: 29.97 fps becomes 30, so 900
    // frames give 30 seconds.
    const auto rate = static_cast<uint32_t>(rounded);
    return rate == 0 ? 0 : length_frames / rate;
}

const char* column_caption(int column) {
    static constexpr const char* kCaptions[kColumnCount] = {
        "Name", "Status", "Video", "Audio", "Fps", "Size", "Duration", "Target full path"};
    // An out-of-range column gets an empty caption here and width 0 below.
    return column >= 0 && column < kColumnCount ? kCaptions[column] : "";
}

int column_width(int column) {
    static constexpr int kWidths[kColumnCount] = {100, 75, 120, 120, 45, 65, 60, 500};
    return column >= 0 && column < kColumnCount ? kWidths[column] : 0;
}

std::string file_name(const std::string& path) {
    // Only '/' separates folders; a path without one is returned whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string file_stem(const std::string& path) {
    std::string name = file_name(path);
    const std::size_t dot = name.rfind('.');
    // The name is cut at the last dot: "clip.part1.avi" gives "clip.part1", and a name with no dot
    // is kept whole.
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

std::string size_text(uint64_t bytes) {
    if (bytes < 1024) return strprintf("%5dB", static_cast<int>(bytes));
    // Kilobytes are whole and truncated: 1048575 bytes show as "1023KB", and the next byte moves
    // to MB.
    if (bytes < (1u << 20)) return strprintf("%5dKB", static_cast<int>(bytes / 1024));
    if (bytes < (1u << 30))
        return strprintf("%5.2fMB", static_cast<double>(bytes) / static_cast<double>(1u << 20));
    return strprintf("%5.2fGB", static_cast<double>(bytes) / static_cast<double>(1u << 30));
}

RowTexts row_texts(const EncodingJob& job, const ProbedSource& probe, uint64_t source_bytes) {
    RowTexts cells;
    cells[kColumnName] = file_stem(job.source_path);
    cells[kColumnStatus] = job.status;
    cells[kColumnVideo] = strprintf("%ux%u, %ubpp", probe.width, probe.height,
                                    static_cast<unsigned>(probe.bits_per_pixel));
    // The audio cell stays empty when the probe found no usable audio; any channel count other
    // than 1 is labelled stereo, and the rate is cut to whole kHz (44100 Hz shows as 44kHz).
    if (probe.has_usable_audio)
        cells[kColumnAudio] =
            strprintf(probe.channels == 1 ? "mono,%2dkHz,%ubit" : "stereo,%2dkHz,%ubit",
                      static_cast<int>(probe.sample_rate / 1000), probe.bits_per_sample);
    cells[kColumnFps] = strprintf("%4.2f", static_cast<double>(probe.frame_rate));
    cells[kColumnSize] = size_text(source_bytes);
    cells[kColumnDuration] =
        strprintf("%u sec", duration_seconds(probe.length_frames, probe.frame_rate));
    cells[kColumnTarget] = job.target_path;
    return cells;
}

RowTexts row_texts(const EncodingJob& job, const ProbedSource& probe) {
    struct stat st {};
    // A file that cannot be stat'ed counts as 0 bytes.
    const uint64_t bytes =
        ::stat(job.source_path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return row_texts(job, probe, bytes);
}

}  // namespace zentrova
