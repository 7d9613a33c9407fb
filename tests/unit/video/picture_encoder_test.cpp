/*
 * Tests the picture encoder and the step motion search. RowPicture sets up a 64x16 picture of four
 * macroblocks with zeroed coefficients and codes it through encode_picture into a byte vector. The
 * tests then check the fields the encoder writes back into each MacroblockInfo, or compare the
 * bits after the slice start code with a BitString built by the same coding helpers. The step
 * search test wraps the sad kernel to count how often it is called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bit_string.h"
#include "video/core/macroblock_coding.h"
#include "video/core/step_search.h"
#include "video/picture_encoder.h"
#include "video_fixtures.h"

namespace zentrova {
namespace {

// Appends every write to a vector the caller owns and holds by reference, so that vector must
// outlive the sink. Writes and close always report success, so a failed test points at the encoder
// rather than at the output.
class MemorySink final : public ByteSink {
  public:
    explicit MemorySink(std::vector<uint8_t>& out) : out_(out) {}
    bool write(const uint8_t* data, size_t size) override {
        out_.insert(out_.end(), data, data + size);
        return true;
    }
    bool close() override { return true; }

  private:
    std::vector<uint8_t>& out_;
};

// One row of four macroblocks with no coefficients, coded as a P or B picture in VBR mode.
struct RowPicture {
    // The preset's sizes are overwritten in the constructor to match the 64x16 geometry below.
    EncodingSettings settings = test::preset_settings(SystemType::Mpeg1, 2, 0, true, 25.0f);
    PictureGeometry g = make_picture_geometry(64, 16, 1, true);
    KernelTable kernels = select_kernels(Arithmetic::reference);
    QuantiserSetup quantiser = make_quantiser_setup(true);
    std::vector<MacroblockInfo> mbinfo = std::vector<MacroblockInfo>(4);
    // Four macroblocks of six 8x8 blocks each, all zero, so no block has coefficients unless a
    // test sets one.
    std::vector<int16_t> blocks = std::vector<int16_t>(4 * 6 * 64, 0);
    std::vector<uint8_t> luma = std::vector<uint8_t>(64 * 16, 128);
    std::vector<uint8_t> bytes;
    test::RecordingReporter reporter;

    RowPicture() {
        settings.horizontal_size = 64;
        settings.vertical_size = 16;
        settings.video_vbr = 1;
    }
    // Each call builds a fresh PictureState with every f_code set to 1. It ends the stream with a
    // sequence end and returns encode_picture's result. bytes is never cleared, so a second call
    // appends to it.
    bool code(PictureType type) {
        PictureState picture;
        picture.picture_coding_type = type;
        picture.f_code = {{{1, 1}, {1, 1}}};
        BitWriter writer(reporter);
        writer.init(std::make_unique<MemorySink>(bytes));
        RateControl rc;
        std::string error;
        const PictureCodingInput in{settings, picture, g, kernels, quantiser, luma.data()};
        const bool ok = encode_picture(writer, in, rc, mbinfo.data(), blocks.data(), error);
        write_sequence_end(writer);
        return ok;
    }
};

// Every macroblock asks for no motion compensation and has no coefficients, so only the two inner
// macroblocks may be skipped.
TEST(PictureEncoder, PSkipsOnlyInsideTheRow) {
    RowPicture p;
    for (MacroblockInfo& mb : p.mbinfo) mb.mb_type = 0;  // no motion compensation
    ASSERT_TRUE(p.code(PictureType::P));
    EXPECT_EQ(p.mbinfo[0].skipped, 0);
    EXPECT_EQ(p.mbinfo[1].skipped, 1);
    EXPECT_EQ(p.mbinfo[2].skipped, 1);
    EXPECT_EQ(p.mbinfo[3].skipped, 0);
    // The row's ends are sent as forward-predicted with the zero vector, without pattern.
    EXPECT_EQ(p.mbinfo[0].mb_type, 8);
    EXPECT_EQ(p.mbinfo[3].mb_type, 8);
}

// Every macroblock has frame motion with the forward vector (2, -2). Macroblock 1 repeats the
// prediction of macroblock 0 and is skipped. Macroblock 2 changes to interpolated prediction,
// which ends the run.
TEST(PictureEncoder, BSkipsNeedTheSamePredictionAsTheMacroblockBefore) {
    RowPicture p;
    for (MacroblockInfo& mb : p.mbinfo) {
        mb.mb_type = 8;
        mb.motion_type = 2;
        mb.mv[0][0] = 2;
        mb.mv[0][1] = -2;
    }
    p.mbinfo[2].mb_type = 12;  // interpolated after forward-only: not skipped
    ASSERT_TRUE(p.code(PictureType::B));
    EXPECT_EQ(p.mbinfo[1].skipped, 1);
    EXPECT_EQ(p.mbinfo[2].skipped, 0);
    EXPECT_EQ(p.mbinfo[3].skipped, 0);  // last of the row
}

// Field vectors are coded against predictors kept in frame units: the vertical one against
// the predictor halved by an arithmetic shift (-3 gives -2, not -1), each field against its
// own predictor, and a field vector is kept doubled. Vectors chosen so that every field vector
// here equals its prediction show each rule as a one-bit code.
TEST(PictureEncoder, FieldVectorsAreCodedAgainstHalvedPredictors) {
    RowPicture p;
    // The preset replaces the whole settings, so the size and VBR fields set by the constructor
    // are set again.
    p.settings = test::preset_settings(SystemType::Dvd, 3, 0, true, 29.97f);
    p.settings.horizontal_size = 64;
    p.settings.vertical_size = 16;
    p.settings.video_vbr = 1;
    p.g = make_picture_geometry(64, 16, 1, true);
    auto field = [](MacroblockInfo& mb, int x, int y) {
        mb.motion_type = 1;
        for (int f = 0; f < 2; ++f) {
            mb.field_mv[0][f][0] = x;
            mb.field_mv[0][f][1] = y;
            mb.field_select[0][f] = f;
        }
    };
    for (MacroblockInfo& mb : p.mbinfo) mb.mb_type = 8;  // forward, no coefficients
    p.mbinfo[0].motion_type = 2;
    p.mbinfo[0].mv[0][0] = 0;
    // A frame vector of (0, -3) leaves -3 as the vertical predictor of both fields for macroblock
    // 1.
    p.mbinfo[0].mv[0][1] = -3;
    field(p.mbinfo[1], 0, -2);  // both predictors -3: -3 >> 1
    field(p.mbinfo[2], 0, -2);  // both predictors -4: the -2 above kept doubled
    // Horizontal: 2 against predictor 0 gives a delta of 2. Vertical: 1 against -4 >> 1 = -2 gives
    // a delta of 3. These are the components expected last.
    field(p.mbinfo[3], 2, 1);

    PictureState picture;
    picture.picture_coding_type = PictureType::P;
    picture.f_code = {{{1, 1}, {15, 15}}};
    // With frame_pred_frame_dct at 0, every macroblock header carries the 2-bit motion type that
    // header() writes below.
    picture.frame_pred_frame_dct = 0;
    BitWriter writer(p.reporter);
    writer.init(std::make_unique<MemorySink>(p.bytes));
    RateControl rc;
    std::string error;
    const PictureCodingInput in{p.settings, picture, p.g, p.kernels, p.quantiser, p.luma.data()};
    ASSERT_TRUE(encode_picture(writer, in, rc, p.mbinfo.data(), p.blocks.data(), error));
    write_sequence_end(writer);

    // The macroblocks follow the slice start code, its quantiser and its extra bit.
    const std::vector<uint8_t> slice_start{0, 0, 1, 1};
    const auto at =
        std::search(p.bytes.begin(), p.bytes.end(), slice_start.begin(), slice_start.end());
    ASSERT_NE(at, p.bytes.end());
    std::string stream_bits;
    for (auto b = at + 4; b != p.bytes.end(); ++b)
        for (int n = 7; n >= 0; --n) stream_bits += ((*b >> n) & 1) ? '1' : '0';
    // The quantiser takes 5 bits and the extra bit 1, so 6 bits come before the first macroblock.
    stream_bits.erase(0, 6);

    test::BitString expected;
    // Address increment 1, forward-only P type 8, then the motion type in two bits.
    auto header = [&](int motion_type) {
        write_address_increment(expected, 1);
        write_macroblock_type(expected, PictureType::P, 8);
        expected.put_bits(static_cast<uint32_t>(motion_type), 2);
    };
    auto component = [&](int delta) { write_motion_vector_component(expected, delta, 1); };
    header(2);
    component(0);
    component(-3);
    for (int mb = 1; mb <= 2; ++mb) {
        header(1);
        for (int f = 0; f < 2; ++f) {
            // The field_select bit is f, matching the lambda above that selects field f for vector
            // f.
            expected.put_bits(static_cast<uint32_t>(f), 1);
            component(0);
            component(0);
        }
    }
    header(1);
    for (int f = 0; f < 2; ++f) {
        expected.put_bits(static_cast<uint32_t>(f), 1);
        component(2);
        component(3);  // 1 against -4 >> 1: each field against its own predictor
    }
    // Only the prefix is compared, because the stream goes on with the sequence end code.
    EXPECT_EQ(stream_bits.substr(0, expected.bits.size()), expected.bits);
}

TEST(PictureEncoder, QuantiserChangesOnlyWithCoefficients) {
    RowPicture p;
    p.settings.constant_bit_rate = 0;
    for (MacroblockInfo& mb : p.mbinfo) mb.mb_type = 1;  // intra: every block coded
    // With CBR off, the quantiser comes from the VBR setting rather than from rate control.
    ASSERT_TRUE(p.code(PictureType::I));
    for (const MacroblockInfo& mb : p.mbinfo) {
        EXPECT_EQ(mb.mquant, 8);  // 2 * vbr_quantiser_scale_code
        EXPECT_EQ(mb.mb_type & 16, 0) << "the slice already carries the quantiser";
        // 63 sets all six block bits, so every block is coded even though all coefficients are
        // zero.
        EXPECT_EQ(mb.cbp, 63);
    }
}

TEST(PictureEncoder, OutOfRangeLevelsStopTheStream) {
    RowPicture p;
    p.settings.constant_bit_rate = 0;
    for (MacroblockInfo& mb : p.mbinfo) mb.mb_type = 1;
    p.blocks[0] = 8 * 300;  // DC differential 300: beyond MPEG-1's 255
    PictureState picture;
    picture.picture_coding_type = PictureType::I;
    BitWriter writer(p.reporter);
    writer.init(std::make_unique<MemorySink>(p.bytes));
    RateControl rc;
    std::string error;
    const PictureCodingInput in{p.settings, picture, p.g, p.kernels, p.quantiser, p.luma.data()};
    // The encoder returns false and reports the level in its error text instead of writing a
    // stream that is out of range.
    EXPECT_FALSE(encode_picture(writer, in, rc, p.mbinfo.data(), p.blocks.data(), error));
    EXPECT_EQ(error, "DC value out of range (300).");
}

TEST(StepSearch, StaticBlockTakesTheZeroVectorAtOnce) {
    const int w = 64, h = 64;
    std::vector<uint8_t> picture(static_cast<size_t>(w * h));
    for (int i = 0; i < w * h; ++i)
        picture[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
    KernelTable k = select_kernels(Arithmetic::reference);
    int calls = 0;
    // A lambda without captures can become a plain function pointer only if the counter and the
    // real kernel are static. Both are reassigned on every run.
    static int* counter = nullptr;
    counter = &calls;
    static decltype(k.sad) real_sad = k.sad;
    real_sad = k.sad;
    k.sad = [](const uint8_t* ref, const uint8_t* block, int lx, int hx, int hy, int hh,
               int limit) {
        ++*counter;
        return real_sad(ref, block, lx, hx, hy, hh, limit);
    };
    const uint8_t* block = picture.data() + 16 * w + 16;
    // The block is taken at (16, 16) of the same picture. Results are in half-sample units, so the
    // zero vector is (32, 32).
    const MotionSearchResult r =
        step_search(k, picture.data(), picture.data(), block, w, 16, 16, 11, 11, 16, w, h);
    EXPECT_EQ(r.distance, 0);
    EXPECT_EQ(r.x, 32);
    EXPECT_EQ(r.y, 32);
    // One SAD call means the zero vector's distance of 0 ends the search before any step is tried.
    EXPECT_EQ(calls, 1);

    // On a smooth picture a block displaced by (4, -2) samples is found.
    std::vector<uint8_t> bowl(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bowl[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(
                std::min(255, ((x - 30) * (x - 30) + (y - 26) * (y - 26)) / 4));
    // Content at (20, 14) against a block origin of (16, 16) is a shift of (4, -2), which is (40,
    // 28) in half samples.
    const uint8_t* moved = bowl.data() + 14 * w + 20;
    const MotionSearchResult m =
        step_search(k, bowl.data(), bowl.data(), moved, w, 16, 16, 11, 11, 16, w, h);
    EXPECT_EQ(m.distance, 0);
    EXPECT_EQ(m.x, 40);
    EXPECT_EQ(m.y, 28);
    // At the corner the search stays inside the picture.
    const MotionSearchResult corner =
        step_search(k, picture.data(), picture.data(), picture.data() + (h - 16) * w + (w - 16), w,
                    w - 16, h - 16, 11, 11, 16, w, h);
    // The bound is 2 * 48 = 96 half samples, the last block position that lies inside the picture.
    EXPECT_LE(corner.x, 2 * (w - 16));
    EXPECT_LE(corner.y, 2 * (h - 16));
    // With null picture pointers, the search still returns x = 10, which is twice the block column
    // of 5.
    EXPECT_EQ(zero_vector_search(k, nullptr, nullptr, nullptr, w, 5, 7, 3, 3, 16, w, h).x, 10);
}

}  // namespace
}  // namespace zentrova
