#pragma once

// One encoding job through the batch driver, its workers and the real engines, keeping the
// elementary streams the driver deletes after the job so a test can compare the system
// layer with what it carries.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/encoding_job.h"
#include "avigen/avi_desc.h"
#include "common/preferences.h"

namespace zentrova::system_test {

struct JobOutcome {
    std::string status;  // the job's status afterwards ("Done" on success)
    std::vector<std::string> log;
    std::vector<std::string> errors;  // message boxes
    int exit_code = 0;                // what the driver asked the process to end with
    bool multiplexed = false;         // the multiplexer ran
    // Copies of the elementary streams as the multiplexer found them.
    std::vector<uint8_t> video_stream;
    std::vector<uint8_t> audio_stream;
    std::vector<std::string> left_behind;  // temporary files still in the folder
};

// A job for `source` written to `target` with the given preset and rates.
struct JobRecipe {
    int32_t family = 0;
    int32_t slot = 1;
    int32_t frame_rate_index = 2;  // frame_rate_code - 1
    int32_t video_kbps = 1150;
    int32_t vbr = 0;
    int32_t video_only = 0;
    int32_t audio_bit_rate_index = 11;  // 224 kbit/s
};

EncodingJob make_job(const JobRecipe& recipe, const avigen::AviDesc& source_desc,
                     const std::string& source, const std::string& target);

// Runs the job with TMP pointing at `work_dir` (temporary streams land there), under the
// given program-wide preferences.
JobOutcome run_job(const EncodingJob& job, const std::filesystem::path& work_dir,
                   const Preferences& preferences = {});

// The bytes of the whole Layer II frames at the start of `stream` (what a multiplexer
// carries; the encoder may close the stream with a byte that is no frame).
std::vector<uint8_t> whole_layer2_frames(const std::vector<uint8_t>& stream);

std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace zentrova::system_test
