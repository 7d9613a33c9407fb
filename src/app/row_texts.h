#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/encoding_job.h"
#include "app/probe_hook.h"

namespace zentrova {

// Columns of the job list.
enum JobColumn : int {
    kColumnName = 0,
    kColumnStatus,
    kColumnVideo,
    kColumnAudio,
    kColumnFps,
    kColumnSize,
    kColumnDuration,
    kColumnTarget,
    kColumnCount,
};

using RowTexts = std::array<std::string, kColumnCount>;

inline constexpr const char* kPlaceholderRowText = "Empty---------";

// Column captions and widths in pixels.
const char* column_caption(int column);
int column_width(int column);

// The file name without folder and extension.
std::string file_stem(const std::string& path);
// The file name with its extension.
std::string file_name(const std::string& path);
// "%5dB", "%5dKB", "%5.2fMB" or "%5.2fGB" by the size of the file.
std::string size_text(uint64_t bytes);

// The cells of a job's row, from the job and the probe of its source; `source_bytes` is
// the source file's length.
RowTexts row_texts(const EncodingJob& job, const ProbedSource& probe, uint64_t source_bytes);
// The same, reading the source file's length (0 when it cannot be read).
RowTexts row_texts(const EncodingJob& job, const ProbedSource& probe);

}  // namespace zentrova
