#include "video/scene_gop_plan.h"

#include <algorithm>

namespace zentrova {

namespace {

struct Reference {
    int display = 0;
    PictureType type = PictureType::I;
    bool cut = false;
};

}  // namespace

std::vector<CodingStep> plan_coding_order(int frame_count, int n, int m,
                                          const std::vector<int>& cuts) {
    std::vector<CodingStep> steps;
    if (frame_count <= 0) return steps;
    n = std::max(n, 1);
    m = std::clamp(m, 1, n);

    // References in display order.
    std::vector<Reference> references{{0, PictureType::I, true}};
    size_t next_cut = 0;
    int last_i = 0;
    for (int pos = 0; pos < frame_count - 1;) {
        while (next_cut < cuts.size() && cuts[next_cut] <= pos) ++next_cut;
        int next = std::min(pos + m, frame_count - 1);
        if (next_cut < cuts.size() && cuts[next_cut] <= next) {
            const int cut = cuts[next_cut];
            if (cut - 1 > pos) references.push_back({cut - 1, PictureType::P, false});
            references.push_back({cut, PictureType::I, true});
            last_i = pos = cut;
            continue;
        }
        // The regular I picture, unless a cut comes within M pictures after it: that one
        // takes its place (the GOP grows by up to M pictures) rather than two I pictures
        // close together, the second spending an intra picture's bits for nothing.
        const bool cut_follows = m < n && next_cut < cuts.size() && cuts[next_cut] > last_i + n &&
                                 cuts[next_cut] <= last_i + n + m;
        if (next - last_i >= n && !cut_follows) {
            next = last_i + n;
            references.push_back({next, PictureType::I, false});
            last_i = next;
        } else {
            references.push_back({next, PictureType::P, false});
        }
        pos = next;
    }

    // Coding order: each reference, then the B pictures shown before it.
    int gop_start = 0;
    for (size_t r = 0; r < references.size(); ++r) {
        const Reference& ref = references[r];
        const int previous = r == 0 ? -1 : references[r - 1].display;
        CodingStep step;
        step.picture_coding_type = ref.type;
        step.display_number = step.input_picture = ref.display;
        if (ref.type == PictureType::I) {
            step.starts_gop = true;
            step.closed_gop = ref.cut;
            gop_start = ref.cut ? ref.display : previous + 1;
            // The GOP's pictures: up to the picture before the next I's GOP starts.
            int end = frame_count;
            for (size_t k = r + 1; k < references.size(); ++k) {
                if (references[k].type == PictureType::I) {
                    end = references[k].cut ? references[k].display : references[k - 1].display + 1;
                    break;
                }
                step.p_pictures += 1;
            }
            step.gop_pictures = end - gop_start;
            step.b_pictures = step.gop_pictures - step.p_pictures - 1;
        }
        step.gop_start = gop_start;
        step.temporal_reference = ref.display - gop_start;
        steps.push_back(step);
        for (int b = previous + 1; b < ref.display; ++b) {
            CodingStep bstep;
            bstep.picture_coding_type = PictureType::B;
            bstep.display_number = bstep.input_picture = b;
            bstep.gop_start = gop_start;
            bstep.temporal_reference = b - gop_start;
            bstep.motion_record = std::min(b - previous, m - 1);
            steps.push_back(bstep);
        }
    }
    return steps;
}

}  // namespace zentrova
