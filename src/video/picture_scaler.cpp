/*
 * Crops the plan's source rectangle out of each source picture and resamples it with zimg to the
 * plan's picture rectangle. The result goes into a reused 24-bit bottom-up output frame. configure
 * must run first: it builds the filter graph and allocates the scratch buffer, three input planes,
 * three output planes and the black frame. scale then converts the source to top-down RGB, splits
 * the crop into the planes, runs the graph and interleaves the result back as blue, green, red.
 * Pixels outside the picture rectangle are never written by scale.
 */
#include "video/picture_scaler.h"

#include <zimg.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace zentrova {
namespace {

// zimg wants 64-byte aligned planes and strides.
constexpr std::size_t kAlign = 64;

std::size_t aligned_stride(int width) {
    // For example, a width of 720 gives a stride of 768, while 640 stays 640.
    return (static_cast<std::size_t>(width) + kAlign - 1) / kAlign * kAlign;
}

struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedFree>;

AlignedBuffer aligned_buffer(std::size_t size) {
    // aligned_alloc needs a size that is a multiple of the alignment. A zero size, such as a
    // scratch size of zero, asks for 64 bytes instead.
    const std::size_t rounded = (size + kAlign - 1) / kAlign * kAlign;
    return AlignedBuffer(
        static_cast<uint8_t*>(std::aligned_alloc(kAlign, rounded ? rounded : kAlign)));
}

zimg_image_format rgb_format(int width, int height) {
    zimg_image_format f;
    // The library defaults fill every other field before the RGB, 8-bit, full-range settings below
    // are set.
    zimg_image_format_default(&f, ZIMG_API_VERSION);
    f.width = static_cast<unsigned>(width);
    f.height = static_cast<unsigned>(height);
    f.pixel_type = ZIMG_PIXEL_BYTE;
    f.color_family = ZIMG_COLOR_RGB;
    f.matrix_coefficients = ZIMG_MATRIX_RGB;
    f.pixel_range = ZIMG_RANGE_FULL;
    f.depth = 8;
    return f;
}

std::string last_zimg_error() {
    char text[256] = {};
    // Copies the library's last error message, cut to fit 256 bytes.
    zimg_get_last_error(text, sizeof(text));
    return text;
}

}  // namespace

struct PictureScaler::Graph {
    zimg_filter_graph* graph = nullptr;
    AlignedBuffer tmp;
    std::array<AlignedBuffer, 3> in, out;
    std::size_t in_stride = 0, out_stride = 0;
    ~Graph() {
        if (graph) zimg_filter_graph_free(graph);
    }
};

PictureScaler::PictureScaler() = default;
PictureScaler::~PictureScaler() = default;

bool PictureScaler::configure(const FramePlan& plan, std::string& error) {
    plan_ = plan;
    // The new Graph replaces the old one, whose destructor frees the previous filter graph and
    // buffers. After a failure below, graph_ holds no usable graph, so scale returns frame_
    // unchanged.
    graph_ = std::make_unique<Graph>();
    const Rect& s = plan.source;
    const Rect& p = plan.picture;
    const zimg_image_format in = rgb_format(s.width, s.height);
    const zimg_image_format out = rgb_format(p.width, p.height);
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter = ZIMG_RESIZE_SPLINE36;
    params.cpu_type = ZIMG_CPU_NONE;
    graph_->graph = zimg_filter_graph_build(&in, &out, &params);
    if (!graph_->graph) {
        error = "cannot build the picture scaler: " + last_zimg_error();
        return false;
    }
    std::size_t tmp_size = 0;
    if (zimg_filter_graph_get_tmp_size(graph_->graph, &tmp_size) != ZIMG_ERROR_SUCCESS) {
        error = "cannot size the picture scaler: " + last_zimg_error();
        return false;
    }
    graph_->tmp = aligned_buffer(tmp_size);
    graph_->in_stride = aligned_stride(s.width);
    graph_->out_stride = aligned_stride(p.width);
    for (int c = 0; c < 3; ++c) {
        graph_->in[c] = aligned_buffer(graph_->in_stride * static_cast<std::size_t>(s.height));
        graph_->out[c] = aligned_buffer(graph_->out_stride * static_cast<std::size_t>(p.height));
        if (!graph_->in[c] || !graph_->out[c]) {
            error = "out of memory for the picture scaler";
            return false;
        }
    }
    // Rows of a 24-bit DIB are padded to a multiple of 4 bytes. Width 721 needs 2163 bytes and
    // gets a 2164-byte stride.
    frame_stride_ = (plan.width * 3 + 3) / 4 * 4;
    frame_.assign(static_cast<std::size_t>(frame_stride_) * plan.height, 0);  // black
    return true;
}

DibPicture PictureScaler::scale(const DibPicture& source) {
    const DibPicture frame{plan_.width, plan_.height, 24, frame_stride_, {}, frame_};
    const Rect& s = plan_.source;
    const Rect& p = plan_.picture;
    // Without a usable graph, or when the crop does not lie inside the source, frame_ is returned
    // as the last call or configure left it.
    if (!graph_ || !graph_->graph || source.width < s.x + s.width || source.height < s.y + s.height)
        return frame;
    rgb_.resize(static_cast<std::size_t>(source.width) * source.height * 3);
    dib_to_rgb(source, rgb_);
    for (int y = 0; y < s.height; ++y) {
        // The crop's row y starts at source row s.y + y and column s.x in the top-first RGB copy.
        const uint8_t* row =
            rgb_.data() + (static_cast<std::size_t>(s.y + y) * source.width + s.x) * 3;
        uint8_t* planes[3];
        for (int c = 0; c < 3; ++c)
            planes[c] = graph_->in[c].get() + static_cast<std::size_t>(y) * graph_->in_stride;
        for (int x = 0; x < s.width; ++x) {
            planes[0][x] = row[3 * x];
            planes[1][x] = row[3 * x + 1];
            planes[2][x] = row[3 * x + 2];
        }
    }
    zimg_image_buffer_const in;
    zimg_image_buffer out;
    in.version = ZIMG_API_VERSION;
    out.version = ZIMG_API_VERSION;
    for (int c = 0; c < 3; ++c) {
        in.plane[c] = {graph_->in[c].get(), static_cast<ptrdiff_t>(graph_->in_stride),
                       ZIMG_BUFFER_MAX};
        out.plane[c] = {graph_->out[c].get(), static_cast<ptrdiff_t>(graph_->out_stride),
                        ZIMG_BUFFER_MAX};
    }
    // Plane 3 is not used for RGB and is passed empty on both sides.
    in.plane[3] = {nullptr, 0, ZIMG_BUFFER_MAX};
    out.plane[3] = {nullptr, 0, ZIMG_BUFFER_MAX};
    if (zimg_filter_graph_process(graph_->graph, &in, &out, graph_->tmp.get(), nullptr, nullptr,
                                  nullptr, nullptr) != ZIMG_ERROR_SUCCESS)
        return frame;
    // Into the frame's bottom-up rows as blue, green, red.
    for (int y = 0; y < p.height; ++y) {
        // Frame rows are stored bottom first. With a 480-row frame and p.y = 60, output row 0
        // lands in frame row 419.
        const int frame_row = plan_.height - 1 - (p.y + y);
        uint8_t* o = frame_.data() + static_cast<std::size_t>(frame_row) * frame_stride_ + 3 * p.x;
        const std::size_t at = static_cast<std::size_t>(y) * graph_->out_stride;
        const uint8_t* r = graph_->out[0].get() + at;
        const uint8_t* g = graph_->out[1].get() + at;
        const uint8_t* b = graph_->out[2].get() + at;
        for (int x = 0; x < p.width; ++x) {
            o[3 * x] = b[x];
            o[3 * x + 1] = g[x];
            o[3 * x + 2] = r[x];
        }
    }
    return frame;
}

}  // namespace zentrova
