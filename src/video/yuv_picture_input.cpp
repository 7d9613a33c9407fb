/*
 * Converts a decoded Y'CbCr picture into the encoder's planes in three steps: it copies the
 * picture's planes into 64-byte aligned buffers, runs a zimg filter graph that resamples the
 * chroma and changes the range, then copies the result into the coded frame with cropping and
 * padding. A Graph holds the built zimg graphs, the aligned input and output planes and the
 * scratch buffer. It is keyed on the picture's size, sampling, range, siting and greyness, so
 * prepare rebuilds it only when that key changes. set_target drops it, so the next convert
 * rebuilds it for the new target.
 */
#include "video/yuv_picture_input.h"

#include <zimg.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace zentrova {

namespace {

// zimg wants 64-byte aligned planes and strides.
constexpr size_t kAlign = 64;

// Rounds up to a multiple of 64: width 720 gives 768, and 360 gives 384.
size_t aligned_stride(size_t width) {
    return (width + kAlign - 1) / kAlign * kAlign;
}

struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedFree>;

// std::aligned_alloc wants a size that is a multiple of the alignment, hence the rounding. A size
// of zero asks for one 64-byte block, so the request is never empty. On failure the pointer is
// null.
AlignedBuffer aligned_buffer(size_t size) {
    const size_t rounded = (size + kAlign - 1) / kAlign * kAlign;
    return AlignedBuffer(
        static_cast<uint8_t*>(std::aligned_alloc(kAlign, rounded ? rounded : kAlign)));
}

// The buffer starts zeroed, so the message stays terminated even when zimg writes nothing.
std::string last_zimg_error() {
    char text[256] = {};
    zimg_get_last_error(text, sizeof(text));
    return text;
}

// What a graph was built for; a picture that differs needs another.
struct PictureKey {
    uint32_t width = 0, height = 0;
    int shift_x = 0, shift_y = 0;
    bool full_range = false, centred = false, grey = false;
    // The defaulted comparison lets prepare keep the graph only when every field matches.
    bool operator==(const PictureKey&) const = default;
};

// A picture is grey when it has no Cb plane; prepare then ignores its shifts.
PictureKey key_of(const decode::YuvPicture& p) {
    return {p.width,      p.height,         p.chroma_shift_x,      p.chroma_shift_y,
            p.full_range, p.chroma_centred, p.planes[1] == nullptr};
}

// Format 1 gives shifts (1, 1), format 2 gives (1, 0), and format 3 gives (0, 0).
int target_shift_x(int chroma_format) {
    return chroma_format == 3 ? 0 : 1;
}
int target_shift_y(int chroma_format) {
    return chroma_format == 1 ? 1 : 0;
}

}  // namespace

struct YuvPictureInput::Graph {
    PictureKey key;
    // Whole frames, or the top and bottom fields on their own.
    std::array<zimg_filter_graph*, 2> graphs{nullptr, nullptr};
    // Also the line step in convert: 2 takes every other line of each plane.
    int passes = 1;
    AlignedBuffer tmp;
    std::array<AlignedBuffer, 3> in, out;
    std::array<size_t, 3> in_stride{}, out_stride{};
    std::array<size_t, 3> in_rows{}, out_rows{};
    // The input sampling handed to zimg, which for grey pictures is the target's, not the
    // picture's.
    int in_shift_x = 0, in_shift_y = 0;

    ~Graph() {
        for (zimg_filter_graph* g : graphs)
            if (g) zimg_filter_graph_free(g);
    }
};

YuvPictureInput::YuvPictureInput() = default;
YuvPictureInput::~YuvPictureInput() = default;

void YuvPictureInput::set_target(const YuvTarget& target) {
    target_ = target;
    // Dropping the graph forces prepare to build one for the new target.
    graph_.reset();
}

bool YuvPictureInput::prepare(const decode::YuvPicture& picture, std::string& error) {
    const PictureKey key = key_of(picture);
    if (graph_ && graph_->key == key) return true;
    graph_ = std::make_unique<Graph>();
    Graph& g = *graph_;
    g.key = key;
    const int chroma_format = target_.geometry.chroma_format;
    // Grey pictures come in with neutral chroma already at the target's sampling.
    g.in_shift_x = key.grey ? target_shift_x(chroma_format) : key.shift_x;
    g.in_shift_y = key.grey ? target_shift_y(chroma_format) : key.shift_y;
    // Fields on their own where the chroma is taken down vertically from lines of one field,
    // and for 4:2:0 sources, whose chroma lines of an interlaced frame alternate between the
    // fields as its luma lines do (taken frame-wise, each field would get the other's colour).
    const int target_y = target_shift_y(chroma_format);
    const bool down_from_422 = key.shift_y == 0 && target_y == 1;
    const bool from_420 = key.shift_y == 1 && (chroma_format == 1 || chroma_format == 2);
    // Example: a 720x480 4:2:2 source going to an interlaced 4:2:0 target takes down_from_422, so
    // there are two passes of 240 lines. Requiring height % 4 == 0 keeps an even line count in
    // each field, so its chroma can be halved.
    const bool fields =
        target_.interlaced && !key.grey && (down_from_422 || from_420) && key.height % 4 == 0;
    g.passes = fields ? 2 : 1;
    const unsigned rows = fields ? key.height / 2 : key.height;

    zimg_image_format in, out;
    zimg_image_format_default(&in, ZIMG_API_VERSION);
    zimg_image_format_default(&out, ZIMG_API_VERSION);
    // Both formats share size, type, family, matrix and depth; they differ only in sampling, range
    // and siting, which are set below.
    for (zimg_image_format* f : {&in, &out}) {
        f->width = key.width;
        f->height = rows;
        f->pixel_type = ZIMG_PIXEL_BYTE;
        f->color_family = ZIMG_COLOR_YUV;
        f->matrix_coefficients = ZIMG_MATRIX_BT470_BG;
        f->depth = 8;
    }
    in.subsample_w = static_cast<unsigned>(g.in_shift_x);
    in.subsample_h = static_cast<unsigned>(g.in_shift_y);
    in.pixel_range = key.full_range ? ZIMG_RANGE_FULL : ZIMG_RANGE_LIMITED;
    in.chroma_location = key.centred ? ZIMG_CHROMA_CENTER : ZIMG_CHROMA_LEFT;
    out.subsample_w = static_cast<unsigned>(target_shift_x(chroma_format));
    out.subsample_h = static_cast<unsigned>(target_shift_y(chroma_format));
    out.pixel_range = target_.range == ColourRange::Studio ? ZIMG_RANGE_LIMITED : ZIMG_RANGE_FULL;
    out.chroma_location = target_.chroma_centred ? ZIMG_CHROMA_CENTER : ZIMG_CHROMA_LEFT;

    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter_uv = ZIMG_RESIZE_SPLINE36;
    // ZIMG_CPU_NONE keeps zimg on its plain C code, so the output bytes match on every processor.
    params.cpu_type = ZIMG_CPU_NONE;
    size_t tmp_size = 0;
    for (int pass = 0; pass < g.passes; ++pass) {
        if (fields) {
            // Parity tells zimg where each field's chroma lines sit vertically; the top and bottom
            // graphs differ only here.
            in.field_parity = out.field_parity = pass == 0 ? ZIMG_FIELD_TOP : ZIMG_FIELD_BOTTOM;
        }
        g.graphs[static_cast<size_t>(pass)] = zimg_filter_graph_build(&in, &out, &params);
        size_t size = 0;
        if (!g.graphs[static_cast<size_t>(pass)] ||
            zimg_filter_graph_get_tmp_size(g.graphs[static_cast<size_t>(pass)], &size) !=
                ZIMG_ERROR_SUCCESS) {
            error = "cannot build the picture resampler: " + last_zimg_error();
            graph_.reset();
            return false;
        }
        // One scratch buffer serves both passes, so it takes the larger size.
        tmp_size = std::max(tmp_size, size);
    }
    g.tmp = aligned_buffer(tmp_size);
    for (size_t c = 0; c < 3; ++c) {
        // Plane 0 is luma and is never subsampled.
        const int isx = c ? g.in_shift_x : 0, isy = c ? g.in_shift_y : 0;
        const int osx = c ? target_shift_x(chroma_format) : 0;
        const int osy = c ? target_shift_y(chroma_format) : 0;
        g.in_stride[c] = aligned_stride(key.width >> isx);
        // Example: a 720x576 4:2:0 picture has a chroma in_stride of aligned_stride(360) = 384 and
        // 288 in_rows.
        g.in_rows[c] = key.height >> isy;
        g.out_stride[c] = aligned_stride(key.width >> osx);
        g.out_rows[c] = key.height >> osy;
        g.in[c] = aligned_buffer(g.in_stride[c] * g.in_rows[c]);
        g.out[c] = aligned_buffer(g.out_stride[c] * g.out_rows[c]);
        if (!g.in[c] || !g.out[c]) {
            error = "out of memory for the picture resampler";
            graph_.reset();
            return false;
        }
        // Grey sources get neutral chroma once, here. convert copies only their luma, so this fill
        // persists across frames.
        if (c && key.grey) std::memset(g.in[c].get(), 128, g.in_stride[c] * g.in_rows[c]);
    }
    return true;
}

bool YuvPictureInput::convert(const decode::YuvPicture& picture, PlanePointers planes,
                              std::string& error) {
    if (!prepare(picture, error)) return false;
    Graph& g = *graph_;
    const size_t width = picture.width;
    for (size_t c = 0; c < 3; ++c) {
        if (c && g.key.grey) break;
        // The row width of this plane in the source picture; the stride padding is left untouched.
        const size_t bytes = width >> (c ? g.in_shift_x : 0);
        for (size_t row = 0; row < g.in_rows[c]; ++row)
            std::memcpy(g.in[c].get() + row * g.in_stride[c],
                        picture.planes[c] + row * picture.strides[c], bytes);
    }
    for (int pass = 0; pass < g.passes; ++pass) {
        // A field is every other line, from the first or the second.
        const size_t step = static_cast<size_t>(g.passes);
        zimg_image_buffer_const in;
        zimg_image_buffer out;
        in.version = ZIMG_API_VERSION;
        out.version = ZIMG_API_VERSION;
        for (size_t c = 0; c < 3; ++c) {
            in.plane[c] = {g.in[c].get() + static_cast<size_t>(pass) * g.in_stride[c],
                           static_cast<ptrdiff_t>(g.in_stride[c] * step), ZIMG_BUFFER_MAX};
            out.plane[c] = {g.out[c].get() + static_cast<size_t>(pass) * g.out_stride[c],
                            static_cast<ptrdiff_t>(g.out_stride[c] * step), ZIMG_BUFFER_MAX};
        }
        // There is no alpha plane.
        in.plane[3] = {nullptr, 0, ZIMG_BUFFER_MAX};
        out.plane[3] = {nullptr, 0, ZIMG_BUFFER_MAX};
        // The whole planes are given, with the ZIMG_BUFFER_MAX mask, so no row callbacks are
        // needed.
        if (zimg_filter_graph_process(g.graphs[static_cast<size_t>(pass)], &in, &out, g.tmp.get(),
                                      nullptr, nullptr, nullptr, nullptr) != ZIMG_ERROR_SUCCESS) {
            error = "the picture resampler failed: " + last_zimg_error();
            return false;
        }
    }

    // Placement, as the RGB path places its pictures.
    const PictureGeometry& geo = target_.geometry;
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    const int cw = geo.coded_width, ch = geo.coded_height;
    // Example: w = 768 and cw = 720 give crop_left 24 and columns 720. h = 480 with vertical_size
    // 576 gives top = 48. With ch = 576, cut is 0 and rows = min(480, 528) = 480.
    const int crop_left = w > cw ? (w - cw) / 2 : 0;
    const int columns = std::min(w, cw);
    const int top = h < target_.vertical_size ? (target_.vertical_size - h) / 2 : 0;
    // Example: h = 600 and ch = 576 give cut 24, first_row 12 and rows 576, so 12 lines are
    // dropped at each end.
    const int cut = h > ch ? h - ch : 0;
    const int rows = std::min(h - cut, ch - top);
    const int first_row = cut / 2;
    const uint8_t black = target_.range == ColourRange::Studio ? 16 : 0;
    for (size_t c = 0; c < 3; ++c) {
        const int sx = c ? target_shift_x(geo.chroma_format) : 0;
        const int sy = c ? target_shift_y(geo.chroma_format) : 0;
        const int pw = geo.plane_width(static_cast<int>(c));
        const int ph = geo.plane_height(static_cast<int>(c));
        uint8_t* dst = planes.plane[c];
        // The plane is filled first only when the picture leaves part of it uncovered. The fill is
        // black luma (16 for studio range) and neutral chroma of 128.
        if (top != 0 || rows != ch || columns != cw)
            std::memset(dst, c ? 128 : black, static_cast<size_t>(pw) * static_cast<size_t>(ph));
        // Row counts and offsets are scaled to the chroma's vertical sampling. The min keeps a
        // picture placed low inside the plane's height.
        const int plane_rows = std::min(rows >> sy, ph - (top >> sy));
        for (int r = 0; r < plane_rows; ++r) {
            const uint8_t* src = g.out[c].get() +
                                 static_cast<size_t>((first_row >> sy) + r) * g.out_stride[c] +
                                 static_cast<size_t>(crop_left >> sx);
            // Each destination row is pw bytes apart, because the encoder's planes are packed with
            // no stride padding.
            std::memcpy(dst + static_cast<size_t>((top >> sy) + r) * static_cast<size_t>(pw), src,
                        static_cast<size_t>(columns >> sx));
        }
    }
    return true;
}

}  // namespace zentrova
