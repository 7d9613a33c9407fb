#pragma once

// The look-ahead of High mode: before a sequence is coded, every input picture is measured
// on a half-size luma copy, keeping only a few figures per picture:
// - intra cost: how much detail the picture holds (sum over 8x8 blocks of the half-size
//   picture of the absolute deviation from the block mean),
// - inter cost: what is left after predicting each block from the previous picture with a
//   small motion search (never more than the block's intra cost).
// The rate control spreads bits by these costs; a picture whose inter cost is close to its
// intra cost while its neighbours predict well starts a new scene.
//
//   SceneAnalyser analyser(geometry);
//   for (each input picture) analyser.add_picture(luma);
//   std::vector<int> cuts = find_scene_cuts(analyser.costs());

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/core/macroblock_info.h"

namespace zentrova {

struct PictureCost {
    double intra = 0.0;
    double inter = 0.0;  // equals intra for the first picture
};

class SceneAnalyser {
  public:
    explicit SceneAnalyser(const PictureGeometry& geometry);

    // The luma plane of the next input picture (coded size, line length coded_width).
    void add_picture(const uint8_t* luma);

    const std::vector<PictureCost>& costs() const { return costs_; }

  private:
    void downscale(const uint8_t* luma, std::vector<uint8_t>& half) const;

    int width_ = 0;  // luma of the coded picture
    int height_ = 0;
    int half_width_ = 0;
    int half_height_ = 0;
    int blocks_x_ = 0;
    int blocks_y_ = 0;
    std::vector<uint8_t> current_;
    std::vector<uint8_t> previous_;
    std::vector<int16_t> vectors_;  // per block: x, y of the previous picture's search
    std::vector<int16_t> previous_vectors_;
    std::vector<PictureCost> costs_;
};

// A picture starts a scene when it predicts hardly better from the one before than on its
// own, and markedly worse than the pictures before it did. The decision for a picture looks
// at that picture and the ones before it only, so cuts are found as pictures arrive.
class SceneCutFinder {
  public:
    // Picture n of `costs` (display order; each picture once and in order, the pictures
    // after n are not looked at): true when it starts a new scene (never picture 0).
    bool starts_scene(const std::vector<PictureCost>& costs, std::size_t n);

  private:
    std::size_t scene_start_ = 0;
};

// Display numbers of the pictures that start a new scene (never 0), ascending.
std::vector<int> find_scene_cuts(const std::vector<PictureCost>& costs);

}  // namespace zentrova
