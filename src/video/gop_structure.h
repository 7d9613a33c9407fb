#pragma once

// Picture types and coding order of the sequence loop: groups of N pictures with an I or P
// picture every M pictures and B pictures between them. The first GOP is closed and holds
// N - M + 1 pictures; every later one is open and starts with the B pictures that use the
// previous GOP's last reference. The reference picture is coded before the B pictures that
// precede it in display order.

#include "common/picture_type.h"

namespace zentrova {

struct CodingStep {
    PictureType picture_coding_type = PictureType::I;
    int display_number = 0;  // picture shown (lowered to the last picture at the end)
    int input_picture = 0;   // output picture number whose input store is coded
    int gop_start = 0;       // display number of the GOP's first picture
    int temporal_reference = 0;
    int motion_record = 0;  // MotionData record: 0 for P, k for the k-th B after a reference
    // When the step starts a GOP (I picture): its picture, P and B counts.
    bool starts_gop = false;
    bool closed_gop = false;  // no B picture of the GOP refers to the GOP before
    int gop_pictures = 0;
    int p_pictures = 0;
    int b_pictures = 0;
};

CodingStep plan_coding_step(int i, int n, int m, int frame_count);

// The most pictures a GOP may hold on the target (0: no limit). DVD-Video allows 36 fields
// at 29.97 and 30 at 25 frames per second; with 3:2 pulldown a picture lasts up to three
// fields, two and a half on average.
int max_gop_pictures(bool dvd, double frame_rate, bool pulldown);

}  // namespace zentrova
