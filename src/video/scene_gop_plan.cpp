#include "video/scene_gop_plan.h"

#include <algorithm>

namespace zentrova {

CodingOrderPlanner::CodingOrderPlanner(int frame_count, int n, int m, int max_gop_pictures)
    : frame_count_(frame_count), n_(std::max(n, 1)), max_gop_pictures_(max_gop_pictures) {
    m_ = std::clamp(m, 1, n_);
    if (frame_count_ > 0) references_.push_back({0, PictureType::I, true});
}

void CodingOrderPlanner::place_references(int known) {
    const bool all_known = known >= frame_count_;
    while (pos_ < frame_count_ - 1) {
        // The place of the next reference looks at the cuts up to M pictures ahead, and up
        // to M pictures past the regular I picture's place.
        if (!all_known && (pos_ + m_ >= known || last_i_ + n_ + m_ >= known)) return;
        while (next_cut_ < cuts_.size() && cuts_[next_cut_] <= pos_) ++next_cut_;
        int next = std::min(pos_ + m_, frame_count_ - 1);
        if (next_cut_ < cuts_.size() && cuts_[next_cut_] <= next) {
            const int cut = cuts_[next_cut_];
            if (cut - 1 > pos_) references_.push_back({cut - 1, PictureType::P, false});
            references_.push_back({cut, PictureType::I, true});
            last_i_ = last_i_gop_start_ = pos_ = cut;
            continue;
        }
        // The regular I picture, unless a cut comes within M pictures after it: that one
        // takes its place (the GOP grows by up to M pictures) rather than two I pictures
        // close together, the second spending an intra picture's bits for nothing. The GOP
        // then runs up to the picture before the cut, which must stay within the limit.
        const bool cut_follows =
            m_ < n_ && next_cut_ < cuts_.size() && cuts_[next_cut_] > last_i_ + n_ &&
            cuts_[next_cut_] <= last_i_ + n_ + m_ &&
            (max_gop_pictures_ <= 0 || cuts_[next_cut_] - last_i_gop_start_ <= max_gop_pictures_);
        if (next - last_i_ >= n_ && !cut_follows) {
            next = last_i_ + n_;
            references_.push_back({next, PictureType::I, false});
            last_i_gop_start_ = pos_ + 1;  // the B pictures shown before it open its GOP
            last_i_ = next;
        } else {
            references_.push_back({next, PictureType::P, false});
        }
        pos_ = next;
    }
}

void CodingOrderPlanner::plan(int known, std::vector<CodingStep>& steps) {
    if (frame_count_ <= 0) return;
    place_references(known);
    const bool complete = pos_ >= frame_count_ - 1;
    while (emitted_ < references_.size()) {
        // An I picture's GOP counts its pictures up to the next I picture: it waits for it.
        if (references_[emitted_].type == PictureType::I && !complete) {
            bool next_i = false;
            for (size_t k = emitted_ + 1; k < references_.size() && !next_i; ++k)
                next_i = references_[k].type == PictureType::I;
            if (!next_i) return;
        }
        append_steps_of(emitted_++, steps);
    }
}

void CodingOrderPlanner::append_steps_of(size_t r, std::vector<CodingStep>& steps) {
    // Coding order: each reference, then the B pictures shown before it.
    const Reference& ref = references_[r];
    const int previous = r == 0 ? -1 : references_[r - 1].display;
    CodingStep step;
    step.picture_coding_type = ref.type;
    step.display_number = step.input_picture = ref.display;
    if (ref.type == PictureType::I) {
        step.starts_gop = true;
        step.closed_gop = ref.cut;
        gop_start_ = ref.cut ? ref.display : previous + 1;
        // The GOP's pictures: up to the picture before the next I's GOP starts.
        int end = frame_count_;
        for (size_t k = r + 1; k < references_.size(); ++k) {
            if (references_[k].type == PictureType::I) {
                end = references_[k].cut ? references_[k].display : references_[k - 1].display + 1;
                break;
            }
            step.p_pictures += 1;
        }
        step.gop_pictures = end - gop_start_;
        step.b_pictures = step.gop_pictures - step.p_pictures - 1;
    }
    step.gop_start = gop_start_;
    step.temporal_reference = ref.display - gop_start_;
    steps.push_back(step);
    for (int b = previous + 1; b < ref.display; ++b) {
        CodingStep bstep;
        bstep.picture_coding_type = PictureType::B;
        bstep.display_number = bstep.input_picture = b;
        bstep.gop_start = gop_start_;
        bstep.temporal_reference = b - gop_start_;
        bstep.motion_record = std::min(b - previous, m_ - 1);
        steps.push_back(bstep);
    }
}

std::vector<CodingStep> plan_coding_order(int frame_count, int n, int m,
                                          const std::vector<int>& cuts, int max_gop_pictures) {
    CodingOrderPlanner planner(frame_count, n, m, max_gop_pictures);
    for (const int cut : cuts) planner.add_cut(cut);
    std::vector<CodingStep> steps;
    planner.plan(frame_count, steps);
    return steps;
}

}  // namespace zentrova
