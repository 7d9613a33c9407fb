// The look-ahead's measurements: scene cuts are found where the content changes, never in a
// pan, however fast, nor in still or flat pictures; and the costs say what is hard.

#include "video/scene_analysis.h"
#include "video/scene_block_costs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace zentrova {
namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;

// A smooth random texture, larger than the picture so it can be panned over.
std::vector<uint8_t> texture(unsigned seed, int size) {
    std::mt19937 random(seed);
    std::vector<int> noise(static_cast<size_t>(size * size));
    for (int& v : noise) v = static_cast<int>(random() % 256);
    std::vector<uint8_t> out(noise.size());
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int sum = 0, count = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    if (yy < 0 || xx < 0 || yy >= size || xx >= size) continue;
                    sum += noise[static_cast<size_t>(yy * size + xx)];
                    ++count;
                }
            }
            out[static_cast<size_t>(y * size + x)] = static_cast<uint8_t>(sum / count);
        }
    }
    return out;
}

// The picture at offset (ox, oy) of a texture `size` wide.
std::vector<uint8_t> window(const std::vector<uint8_t>& tex, int size, int ox, int oy) {
    std::vector<uint8_t> luma(static_cast<size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            luma[static_cast<size_t>(y * kWidth + x)] =
                tex[static_cast<size_t>((y + oy) * size + x + ox)];
    return luma;
}

struct Shot {
    unsigned seed;  // 0: a flat grey picture
    int length;
    int dx, dy;  // pan per picture in samples
};

std::vector<int> cuts_of(const std::vector<Shot>& shots) {
    const PictureGeometry g = make_picture_geometry(kWidth, kHeight, 1, true);
    SceneAnalyser analyser(g);
    constexpr int kSize = 512;
    for (const Shot& shot : shots) {
        const std::vector<uint8_t> tex =
            shot.seed ? texture(shot.seed, kSize) : std::vector<uint8_t>(kSize * kSize, 100);
        for (int p = 0; p < shot.length; ++p)
            analyser.add_picture(window(tex, kSize, 20 + p * shot.dx, 20 + p * shot.dy).data());
    }
    EXPECT_EQ(analyser.costs().size(), static_cast<size_t>([&] {
                  int n = 0;
                  for (const Shot& s : shots) n += s.length;
                  return n;
              }()));
    return find_scene_cuts(analyser.costs());
}

TEST(SceneAnalysis, CutsAreFoundWhereTheContentChangesAndOnlyThere) {
    struct Case {
        const char* name;
        std::vector<Shot> shots;
        std::vector<int> cuts;
    };
    const Case cases[] = {
        {"still", {{1, 12, 0, 0}}, {}},
        {"slow pan", {{1, 12, 2, 1}}, {}},
        {"fast pan", {{1, 12, 12, 3}}, {}},
        {"three shots", {{1, 10, 2, 0}, {2, 7, 0, 3}, {3, 8, 5, 2}}, {10, 17}},
        {"cut on the second picture", {{1, 1, 0, 0}, {2, 8, 1, 1}}, {1}},
        {"flat grey, then a picture", {{0, 5, 0, 0}, {4, 5, 1, 0}}, {5}},
    };
    for (const Case& c : cases) EXPECT_EQ(cuts_of(c.shots), c.cuts) << c.name;
}

TEST(SceneAnalysis, CostsGrowWithDetailAndMotion) {
    const PictureGeometry g = make_picture_geometry(kWidth, kHeight, 1, true);
    const std::vector<uint8_t> tex = texture(5, 512);
    const auto costs = [&](int dx) {
        SceneAnalyser analyser(g);
        for (int p = 0; p < 2; ++p) analyser.add_picture(window(tex, 512, 20 + p * dx, 40).data());
        return analyser.costs();
    };
    const std::vector<PictureCost> still = costs(0);
    ASSERT_EQ(still.size(), 2u);
    EXPECT_EQ(still[0].inter, still[0].intra) << "the first picture has nothing to predict from";
    EXPECT_GT(still[0].intra, 0.0);
    EXPECT_EQ(still[1].inter, 0.0) << "a repeated picture predicts perfectly";
    // A pan by an odd number of samples is found to the half-size sample: what is left is
    // the rounding of the half-size picture, far below the picture's own detail.
    const std::vector<PictureCost> pan = costs(7);
    EXPECT_GT(pan[1].inter, 0.0);
    EXPECT_LT(pan[1].inter, 0.5 * pan[1].intra);
}

}  // namespace
}  // namespace zentrova

namespace zentrova {
namespace {

// The vector block measures against their plain twins on random and extreme samples, at
// every half-sample phase, at the picture's edges and at row ends whose width leaves every
// tail length.
TEST(SceneBlockCosts, VectorMeasuresEqualThePlainOnes) {
    constexpr int kStride = 40;
    std::mt19937 random(11);
    for (int fill = 0; fill < 3; ++fill) {
        std::vector<uint8_t> a(kStride * 24), b(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = fill == 0 ? static_cast<uint8_t>(random()) : fill == 1 ? 255 : (i & 1) * 255;
            b[i] = fill == 0 ? static_cast<uint8_t>(random()) : fill == 1 ? 0 : 255 - a[i];
        }
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                const uint8_t* p = a.data() + y * kStride + x;
                EXPECT_EQ(scene::block_sad(p, b.data() + x, kStride),
                          scene::block_sad_plain(p, b.data() + x, kStride));
                EXPECT_EQ(scene::block_deviation(p, kStride),
                          scene::block_deviation_plain(p, kStride));
                for (int phase = 0; phase < 4; ++phase) {
                    const int x2 = 2 * x + (phase & 1), y2 = 2 * y + (phase >> 1);
                    EXPECT_EQ(scene::block_sad_half(b.data(), a.data(), kStride, x2, y2),
                              scene::block_sad_half_plain(b.data(), a.data(), kStride, x2, y2))
                        << fill << " " << x2 << " " << y2;
                }
                // Around (x, y): inside the picture, and with the picture ending just past
                // the block on the right or below (some half-sample positions then drop out).
                for (int margin = 0; margin < 3; ++margin) {
                    const int width = margin == 2 ? kStride : x + 8 + margin;
                    const int height = margin == 2 ? 24 : y + 8 + margin;
                    for (int best : {1 << 30, 300}) {
                        EXPECT_EQ(scene::least_half_sample_sad(b.data(), a.data(), kStride, x, y,
                                                               width, height, best),
                                  scene::least_half_sample_sad_plain(b.data(), a.data(), kStride, x,
                                                                     y, width, height, best))
                            << fill << " " << x << " " << y << " margin " << margin;
                    }
                }
            }
        }
        for (int width = 1; width <= kStride / 2; ++width) {
            std::vector<uint8_t> vector_out(static_cast<size_t>(width)), plain_out(vector_out);
            scene::downscale_row(a.data(), b.data(), vector_out.data(), width);
            scene::downscale_row_plain(a.data(), b.data(), plain_out.data(), 0, width);
            EXPECT_EQ(vector_out, plain_out) << width;
        }
    }
}

}  // namespace
}  // namespace zentrova
