// The video buffer replayed from a stream's own headers, on small constant-rate streams whose
// vbv_delay values are worked out here from the buffer model: a steady stream passes, and a
// picture too large, pictures too small to keep the buffer from filling, and a decoding time
// out of step are each found at their picture.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "verify/stream_verifier.h"
#include "verify/vbv_check.h"
#include "verify/video_stream_scan.h"

namespace zentrova {
namespace {

constexpr double kRate = 1'150'000;  // bit/s
constexpr uint32_t kBufferValue = 20;
constexpr double kBufferBits = kBufferValue * 16384.0;
constexpr double kFps = 25;

class Bits {
  public:
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ == 0) bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - used_));
            used_ = (used_ + 1) % 8;
        }
    }
    void start_code(uint8_t code) {
        used_ = 0;
        bytes.insert(bytes.end(), {0, 0, 1, code});
    }
    std::vector<uint8_t> bytes;

  private:
    int used_ = 0;
};

struct Recipe {
    std::vector<uint32_t> picture_bytes;  // slice data of each I-picture
    // Decoding times: the first at half a buffer's filling, then one per picture period.
    std::optional<size_t> delay_off_at;  // this picture's vbv_delay 1000 ticks early
    bool variable = false;               // vbv_delay 0xFFFF throughout
};

// MPEG-1 352x288 at 25 fps: a sequence header, one group of I-pictures, the end code.
std::vector<uint8_t> make_stream(const Recipe& r) {
    Bits b;
    b.start_code(0xB3);
    b.put(352, 12);
    b.put(288, 12);
    b.put(1, 4);
    b.put(3, 4);
    b.put(static_cast<uint32_t>(kRate / 400), 18);
    b.put(1, 1);
    b.put(kBufferValue, 10);
    b.put(0, 3);
    b.start_code(0xB8);
    b.put(1u << 6, 25 + 2 + 5);  // time code 0 with its marker; closed 0, broken 0
    const double first = kBufferBits / 2 / kRate;
    for (size_t n = 0; n < r.picture_bytes.size(); ++n) {
        b.start_code(0x00);
        const double arrival = 8.0 * static_cast<double>(b.bytes.size()) / kRate;
        double delay = (first + static_cast<double>(n) / kFps - arrival) * 90000;
        if (r.delay_off_at == n) delay -= 1000;
        const uint32_t vbv_delay =
            r.variable ? 0xFFFF : static_cast<uint32_t>(std::clamp(delay, 0.0, 65535.0));
        b.put(static_cast<uint32_t>(n % 1024), 10);
        b.put(1, 3);
        b.put(vbv_delay, 16);
        b.put(0, 3);
        b.start_code(0x01);
        b.bytes.insert(b.bytes.end(), r.picture_bytes[n], 0x55);
    }
    b.start_code(0xB7);
    return b.bytes;
}

const VerifyCheck& check_named(const std::vector<VerifyCheck>& checks, const std::string& name) {
    for (const VerifyCheck& c : checks)
        if (c.name == name) return c;
    static const VerifyCheck none{"none", false, "no such check", -1, {}};
    return none;
}

TEST(VbvCheck, ConstantRateStreamsFaultsFoundAtTheirPicture) {
    const auto steady = static_cast<uint32_t>(kRate / kFps / 8) - 16;  // bytes per picture
    struct Case {
        const char* name;
        Recipe recipe;
        const char* failing;  // the check that fails, or nullptr
        size_t picture;
        const char* text;
    };
    Recipe too_large{std::vector<uint32_t>(40, steady)};
    too_large.picture_bytes[25] += static_cast<uint32_t>(kBufferBits / 8);
    Recipe too_small{std::vector<uint32_t>(40, steady / 4)};
    Recipe off_step{std::vector<uint32_t>(40, steady)};
    off_step.delay_off_at = 30;
    Recipe variable{std::vector<uint32_t>(40, steady)};
    variable.variable = true;
    const Case cases[] = {
        {"steady", {std::vector<uint32_t>(40, steady)}, nullptr, 0, ""},
        {"variable", variable, nullptr, 0, ""},
        {"a picture too large", too_large, "VBV buffer", 25, "underflow"},
        // A quarter of the rate leaves three quarters in the buffer each second.
        {"pictures too small", too_small, "VBV buffer", 5, "overflow"},
        {"a decoding time out of step", off_step, "vbv_delay", 30, "decoded "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> stream = make_stream(c.recipe);
        const VideoScan scan = scan_video_stream(stream);
        ASSERT_EQ(scan.pictures.size(), c.recipe.picture_bytes.size());
        const std::vector<VerifyCheck> checks = check_video_buffer(scan);
        if (c.failing == nullptr) {
            for (const VerifyCheck& check : checks)
                EXPECT_TRUE(check.passed) << check.name << ": " << check.detail;
            continue;
        }
        const VerifyCheck& failed = check_named(checks, c.failing);
        EXPECT_FALSE(failed.passed);
        EXPECT_EQ(failed.where, "picture " + std::to_string(c.picture)) << failed.detail;
        EXPECT_EQ(failed.position, static_cast<int64_t>(scan.pictures[c.picture].offset));
        EXPECT_NE(failed.detail.find(c.text), std::string::npos) << failed.detail;
    }
}

TEST(VideoStructure, GroupsOpenWithIPicturesAndStreamsEndWithTheEndCode) {
    const auto steady = static_cast<uint32_t>(kRate / kFps / 8) - 16;
    std::vector<uint8_t> good = make_stream({std::vector<uint32_t>(12, steady)});
    EXPECT_TRUE(verify_stream(good, VerifyTarget::Mpeg1).passed());

    // The first picture made a P-picture: its type bits follow the 10-bit temporal reference.
    std::vector<uint8_t> p_first = good;
    const VideoScan scan = scan_video_stream(good);
    p_first[scan.pictures[0].offset + 5] ^= 0x18;  // type 1 -> 2
    const VerifyReport report = verify_stream(p_first, VerifyTarget::Any);
    const VerifyCheck& structure = check_named(report.checks, "Sequence and GOP");
    EXPECT_FALSE(structure.passed);
    EXPECT_EQ(structure.where, "GOP 0");
    EXPECT_EQ(structure.position, static_cast<int64_t>(scan.pictures[0].offset));

    std::vector<uint8_t> cut(good.begin(), good.end() - 4);  // no end code
    const VerifyReport cut_report = verify_stream(cut, VerifyTarget::Any);
    const VerifyCheck& end = check_named(cut_report.checks, "Sequence and GOP");
    EXPECT_FALSE(end.passed);
    EXPECT_EQ(end.detail, "no sequence end code");

    // A target the stream is not: MPEG-1 video is no MPEG-2.
    const VerifyReport mpeg2 = verify_stream(good, VerifyTarget::Mpeg2);
    EXPECT_FALSE(mpeg2.passed());
    EXPECT_EQ(verify_report_line(mpeg2),
              "Verify: FAIL, 1 of 6 checks (mpeg2): MPEG-2 at video, byte 0: MPEG-1 video");
}

}  // namespace
}  // namespace zentrova
