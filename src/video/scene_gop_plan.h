#pragma once

// Picture types and coding order of High mode: the regular pattern of the sequence loop (an
// I picture every N pictures, a reference every M, B pictures between), bent to the scene
// cuts. A cut picture is an I picture that starts a closed GOP, and the picture just before
// a cut is a reference, so no B picture has its two references in different scenes. The
// last picture is a reference too, so every B picture has both. A cut up to M pictures
// after a regular I picture's place takes that I picture's place, unless the GOP would then
// hold more pictures than the target allows (DVD: 15 at 25 fps, 18 at 29.97).

#include <vector>

#include "video/gop_structure.h"

namespace zentrova {

// Plans the coding order as the cuts become known, front to back: a step is given out once
// no cut still unknown can change it, so the steps are the same however far ahead the cuts
// are known.
//
//   CodingOrderPlanner planner(frame_count, n, m);
//   for (each display number d, in order) { if (cut at d) planner.add_cut(d);
//                                            planner.plan(d + 1, steps); }
class CodingOrderPlanner {
  public:
    // max_gop_pictures: the most pictures a GOP may hold (0: no limit beyond the pattern's).
    CodingOrderPlanner(int frame_count, int n, int m, int max_gop_pictures = 0);

    // Display number `cut` starts a scene; cuts come ascending.
    void add_cut(int cut) { cuts_.push_back(cut); }
    // Every cut below display number `known` has been added (frame_count: all of them).
    // Appends the steps, in coding order, that are settled by then.
    void plan(int known, std::vector<CodingStep>& steps);

  private:
    struct Reference {
        int display = 0;
        PictureType type = PictureType::I;
        bool cut = false;
    };
    // Places references while the cuts known decide them.
    void place_references(int known);
    // Appends the steps of reference r and of the B pictures shown before it.
    void append_steps_of(size_t r, std::vector<CodingStep>& steps);

    int frame_count_ = 0;
    int n_ = 1;
    int m_ = 1;
    std::vector<int> cuts_;
    size_t next_cut_ = 0;
    std::vector<Reference> references_;  // display order
    size_t emitted_ = 0;                 // references whose steps are out
    int pos_ = 0;                        // the last reference placed
    int max_gop_pictures_ = 0;
    int last_i_ = 0;
    int last_i_gop_start_ = 0;  // the first picture, in display order, of last_i_'s GOP
    int gop_start_ = 0;
};

// The steps in coding order, one per picture; `cuts` are display numbers, ascending.
std::vector<CodingStep> plan_coding_order(int frame_count, int n, int m,
                                          const std::vector<int>& cuts, int max_gop_pictures = 0);

}  // namespace zentrova
