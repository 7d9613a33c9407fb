#include "video/gop_structure.h"

#include <algorithm>

namespace zentrova {

CodingStep plan_coding_step(int i, int n, int m, int frame_count) {
    CodingStep step;
    // With n=12 and m=3, step 10 gives 12*(12/12)-3+1 = 10, so it opens a GOP; earlier steps clamp
    // to 0.
    step.gop_start = std::max(n * ((m + i - 1) / n) - m + 1, 0);
    // Steps 1, 4, 7… code reference pictures; each step after them codes a B picture shown
    // earlier, e.g. step 2 shows picture 1 with record 1.
    if (i != 0 && (i - 1) % m != 0) {
        step.picture_coding_type = PictureType::B;
        step.display_number = i - 1;
        step.input_picture = i - 1;
        step.motion_record = (i - 2) % m + 1;
    } else {
        const int unlowered = i == 0 ? 0 : i + m - 1;
        step.input_picture = unlowered;
        step.display_number = std::min(unlowered, frame_count - 1);
        if (i == step.gop_start) {
            step.picture_coding_type = PictureType::I;
            step.starts_gop = true;
            const bool first = i == 0;
            step.closed_gop = first;
            int pictures = first ? n - m + 1 : n;
            // First GOP with n=12, m=3: 10 pictures, P = (10+4)/3-1 = 3, B = 6.
            if (pictures > frame_count - step.gop_start) pictures = frame_count - step.gop_start;
            step.gop_pictures = pictures;
            step.p_pictures = (first ? pictures + 2 * m - 2 : pictures + m - 1) / m - 1;
            step.b_pictures = pictures - step.p_pictures - 1;
        } else {
            step.picture_coding_type = PictureType::P;
            step.motion_record = 0;
        }
    }
    step.temporal_reference = step.display_number - step.gop_start;
    return step;
}

int max_gop_pictures(bool dvd, double frame_rate, bool pulldown) {
    if (!dvd) return 0;
    const int fields = frame_rate < 27.0 ? 30 : 36;
    // At 29.97 fps: 18 pictures, or 36*2/5 = 14 with pulldown.
    return pulldown ? fields * 2 / 5 : fields / 2;
}

}  // namespace zentrova
