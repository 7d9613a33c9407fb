#include "video/picture_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zentrova {
namespace {

// Planes of the sizes a 720x480 4:2:0 picture and a small one take, plus a size that needs
// a block of its own.
TEST(PictureMemory, PlanesNeverOverlapAndKeepTheirSamples) {
    const std::vector<size_t> sizes = {720 * 480, 360 * 240, 100,      720 * 480,
                                       360 * 240, 70000,     40 << 20, 720 * 480};
    std::vector<PlaneBuffer> planes;
    for (size_t i = 0; i < sizes.size(); ++i)
        planes.emplace_back(sizes[i], static_cast<uint8_t>(i + 1));
    for (size_t i = 0; i < planes.size(); ++i) {
        if (sizes[i] >= 64 * 1024) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(planes[i].data()) % 64, 0u) << i;
        }
        EXPECT_TRUE(std::all_of(planes[i].begin(), planes[i].end(), [&](uint8_t v) {
            return v == i + 1;
        })) << i;
        for (size_t j = i + 1; j < planes.size(); ++j) {
            const uint8_t* a = planes[i].data();
            const uint8_t* b = planes[j].data();
            EXPECT_TRUE(a + planes[i].size() <= b || b + planes[j].size() <= a) << i << " " << j;
        }
    }
}

TEST(PictureMemory, AFreedPlaneServesTheNextOfItsSize) {
    PlaneBuffer keep(720 * 480, 1);  // holds the blocks
    const uint8_t* freed = nullptr;
    {
        PlaneBuffer plane(360 * 240, 2);
        freed = plane.data();
    }
    PlaneBuffer other_size(720 * 480, 3);
    EXPECT_NE(other_size.data(), freed);
    PlaneBuffer same_size(360 * 240, 4);
    EXPECT_EQ(same_size.data(), freed);
    EXPECT_EQ(same_size[0], 4);
}

TEST(PictureMemory, CopiesAndSwapsMoveThePlanesBetweenOwners) {
    PlaneBuffer a(720 * 480, 5), b(720 * 480, 6);
    const uint8_t* a_data = a.data();
    std::swap(a, b);
    EXPECT_EQ(b.data(), a_data);
    PlaneBuffer c = b;
    EXPECT_NE(c.data(), b.data());
    EXPECT_EQ(c[720 * 480 - 1], 5);
    a = {};
    b = {};
    c = {};
    // Every plane is gone, so the blocks went back; new planes work as before.
    PlaneBuffer d(720 * 480, 7);
    EXPECT_EQ(d.back(), 7);
}

}  // namespace
}  // namespace zentrova
