#pragma once

// Parameter derivation and validation of a video job: the range checks and the
// profile/level checks of the MPEG standards (each failure reported with its text), the GOP
// length rules, the constrained-parameters demotion, the relational rules between the
// flags, the motion sets with their search windows, and the derived sizes and rates.

#include <cstdint>
#include <string>
#include <vector>

#include "common/encoding_settings.h"
#include "common/reporter.h"
#include "video/core/macroblock_info.h"

namespace zentrova {

// f_codes and search ranges (whole samples) of one position within the M-period: record 0
// serves P pictures, record k the k-th B picture after a reference picture.
struct MotionData {
    int forward_hor_f_code = 0;
    int forward_vert_f_code = 0;
    int forward_search_x = 0;
    int forward_search_y = 0;
    int backward_hor_f_code = 0;
    int backward_vert_f_code = 0;
    int backward_search_x = 0;
    int backward_search_y = 0;
};

// The table for an M-period: P record 0 (f_code 2, +-11), then for M > 1 the first B
// (forward +-3, backward +-7) and the second B (forward +-7, backward +-3), f_code 1.
// Further records, if M were larger, repeat the second B's values.
std::vector<MotionData> init_motion_data(int m);

// The largest f_code a picture of the prepared job may carry, horizontally or vertically:
// the level's limit in MPEG-2, 4 in a constrained MPEG-1 stream, 7 in any other.
int max_f_code(const EncodingSettings& s, bool vertical);

// What the source contributes to the derivation.
struct SourceFacts {
    uint32_t source_length = 0;  // source frames
    float source_fps = 0.0f;
};

// The derived state of a prepared job.
struct VideoSetup {
    double frame_rate = 0.0;
    float rate_ratio = 1.0f;
    int32_t frame_count = 0;
    PictureGeometry geometry;
    std::vector<MotionData> motion;
};

// The checks of the picture size done when the source is opened; the failure text or "".
std::string check_source_picture_size(int horizontal_size, int vertical_size);

// The range checks, in order; the text of the first that fails, or "".
std::string check_video_ranges(const EncodingSettings& s);

// The MPEG-2 profile and level checks. Reports the sample-rate warning through `reporter`
// (and goes on); returns the failure text or "".
std::string check_profile_and_level(const EncodingSettings& s, double frame_rate,
                                    const std::vector<MotionData>& motion, Reporter& reporter);

// Steps of the preparation that only compute: booleans, range checks, GOP length, rates,
// profile/level or constrained parameters, relational rules, search windows, sizes.
// `s` is the job's working copy of the settings and receives the derived values. Reports
// the first failure through `reporter` and returns false.
bool derive_video_setup(EncodingSettings& s, const SourceFacts& source, VideoSetup& out,
                        Reporter& reporter);

}  // namespace zentrova
