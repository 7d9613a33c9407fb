/*
 * Turns numbered output pictures into planar frame stores. Each picture maps to a source frame by
 * the rate ratio; that frame is decoded through the getter, or a supplier hands over the whole
 * picture. The decoded frame is shown as a preview, then converted either from the decoder's YUV
 * picture or from a DIB through optional scaling, colour conversion and chroma subsampling.
 * configure must run first: it sizes the chroma scratch planes and resets the counters.
 * fetch_first_pictures fills ring slots 0 to 2, then each fetch_next fills the next slot, wrapping
 * at kInputRingSize.
 */
#include "video/frame_input.h"

#include <cstring>

#include "decode/studio_rgb.h"
#include "video/colour_conversion.h"

namespace zentrova {

void FrameStore::allocate(const PictureGeometry& g) {
    for (int c = 0; c < 3; ++c) planes[c].assign(static_cast<size_t>(g.plane_size(c)), 0);
}

PlanePointers FrameStore::pointers() {
    return PlanePointers{{planes[0].data(), planes[1].data(), planes[2].data()}};
}

ConstPlanePointers FrameStore::pointers() const {
    ConstPlanePointers p;
    p.plane = {planes[0].data(), planes[1].data(), planes[2].data()};
    return p;
}

namespace {

// Rows top to bottom, 3 bytes per pixel (red, green, blue) as the preview takes them.
void yuv_to_preview_rgb(const decode::YuvPicture& p, std::vector<uint8_t>& rgb) {
    uint8_t bgr[3];
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* luma = p.planes[0] + y * p.strides[0];
        // Chroma coordinates are the luma ones shifted down, e.g. with chroma_shift_y 1 luma rows
        // 4 and 5 both read chroma row 2.
        const size_t cy = y >> p.chroma_shift_y;
        for (uint32_t x = 0; x < p.width; ++x) {
            const size_t cx = x >> p.chroma_shift_x;
            // A missing chroma plane reads as 128, zero chroma, so such pictures preview as grey.
            const int cb = p.planes[1] ? p.planes[1][cy * p.strides[1] + cx] : 128;
            const int cr = p.planes[2] ? p.planes[2][cy * p.strides[2] + cx] : 128;
            decode::studio_to_bgr(luma[x], cb, cr, bgr);
            uint8_t* out = rgb.data() + (static_cast<size_t>(y) * p.width + x) * 3;
            // bgr holds blue, green, red; writing bgr[2] first reverses it into red, green, blue.
            out[0] = bgr[2], out[1] = bgr[1], out[2] = bgr[0];
        }
    }
}

}  // namespace

uint32_t FrameInput::source_frame_of(int picture, float rate_ratio) {
    // Truncates, so with rate_ratio 2.5 pictures 0 to 2 take frame 0, pictures 3 and 4 frame 1,
    // and picture 5 frame 2.
    return static_cast<uint32_t>(static_cast<float>(picture) / rate_ratio);
}

bool FrameInput::configure(const FrameInputConfig& config, FrameGetter getter) {
    config_ = config;
    getter_ = std::move(getter);
    const PictureGeometry& g = config.geometry;
    const size_t full = static_cast<size_t>(g.coded_width) * static_cast<size_t>(g.coded_height);
    u_full_.assign(full, 128);
    v_full_.assign(full, 128);
    u_422_.assign(full, 128);
    v_422_.assign(full, 128);
    filter_ = choose_horizontal_filter(config.mpeg1_syntax, config.arithmetic, g.coded_width);
    last_good_source_frame_ = 0;
    failed_frame_reads_ = 0;
    // A source frame is never negative, so -1 makes the first fetch decode.
    last_source_frame_ = -1;
    next_picture_number_ = 0;
    // Matches the slot fetch_first_pictures leaves for the first fetch_next.
    ring_slot_ = 3;
    yuv_input_.set_target(
        {g, config.vertical_size, config.colour_range, config.mpeg1_syntax, config.interlaced});
    std::string error;
    // Only a scaled plan needs the scaler; its error is reported and configuration fails.
    if (config.plan.scaled && !scaler_.configure(config.plan, error)) {
        reporter_.error(error);
        return false;
    }
    return true;
}

bool FrameInput::decode(uint32_t frame, avi::FrameResult& result) {
    result = getter_(frame);
    return result.ok();
}

void FrameInput::fetch(InputRing& ring, int store, int previous_store, int picture) {
    FrameStore& target = ring[static_cast<size_t>(store)];
    // A supplier replaces decoding, preview and conversion; previous_store goes unused then.
    if (supplier_) {
        supplier_(picture, target);
        return;
    }
    fetch_into(target, ring[static_cast<size_t>(previous_store)], picture);
}

void FrameInput::fetch_into(FrameStore& target, const FrameStore& previous, int picture) {
    const uint32_t s = source_frame_of(picture, config_.rate_ratio);
    // The previous store holds this same source frame, so its planes are copied instead of
    // decoding again.
    if (static_cast<int64_t>(s) == last_source_frame_) {
        for (int c = 0; c < 3; ++c) target.planes[c] = previous.planes[c];
        return;
    }
    last_source_frame_ = s;

    avi::FrameResult result;
    bool ok = decode(s, result);
    if (ok) {
        last_good_source_frame_ = s;
    } else if (last_good_source_frame_ != 0) {
        ++failed_frame_reads_;
        ok = decode(last_good_source_frame_, result);
    } else {
        // No good frame yet: the first decodable frame after frame 0 stands in. Frames past
        // the end never decode, so the search stops there.
        while (!ok && last_good_source_frame_ + 1 < config_.source_length) {
            ++last_good_source_frame_;
            ++failed_frame_reads_;
            ok = decode(last_good_source_frame_, result);
        }
        // Parking the value at source_length keeps later failures out of this search: they take
        // the branch above and retry that frame instead.
        if (!ok) last_good_source_frame_ = config_.source_length;
    }
    if (!ok) {
        // Even the stand-in cannot be decoded: the picture is blank.
        const PictureGeometry& g = config_.geometry;
        // Blank picture: black luma for the colour range and 128 in both chroma planes.
        std::memset(target.planes[0].data(), black_luma(config_.colour_range),
                    static_cast<size_t>(g.plane_size(0)));
        std::memset(target.planes[1].data(), 128, static_cast<size_t>(g.plane_size(1)));
        std::memset(target.planes[2].data(), 128, static_cast<size_t>(g.plane_size(2)));
        return;
    }
    // The error is reported, but the frame is still previewed and converted.
    if (result.dib.compression != 0) reporter_.error("Can not handle compressed DIBs from codec!");
    show_preview(result, s);
    if (result.yuv != nullptr) {
        std::string error;
        // On success the YUV picture is converted directly; on failure its error is reported and
        // the DIB path runs instead.
        if (yuv_input_.convert(*result.yuv, target.pointers(), error)) return;
        reporter_.error(error);
    }
    convert_into(result.dib, target);
}

void FrameInput::fetch_first_pictures(InputRing& ring) {
    start_sequence();
    next_picture_number_ = 0;
    // Pictures 0, 1 and 2 go to slots 0, 1 and 2, each naming the slot before it as previous (slot
    // 0 names itself), and next_picture_number_ is set before each fetch.
    fetch(ring, 0, 0, 0);
    next_picture_number_ = 1;
    fetch(ring, 1, 0, 1);
    next_picture_number_ = 2;
    fetch(ring, 2, 1, 2);
    next_picture_number_ = 3;
    ring_slot_ = 3;
}

void FrameInput::fetch_next(InputRing& ring) {
    // The previous slot wraps: slot 0 follows slot kInputRingSize - 1.
    const int previous = ring_slot_ == 0 ? kInputRingSize - 1 : ring_slot_ - 1;
    fetch(ring, ring_slot_, previous, next_picture_number_);
    ring_slot_ = ring_slot_ + 1 == kInputRingSize ? 0 : ring_slot_ + 1;
    ++next_picture_number_;
}

void FrameInput::show_preview(const avi::FrameResult& frame, uint32_t source_frame) {
    if (!preview_ || config_.preview_width <= 0 || config_.preview_height <= 0) return;
    const avi::PackedDib& dib = frame.dib;
    // The placement comes from source frame 0's DIB size and is kept for later frames.
    if (source_frame == 0) {
        placement_ =
            compute_preview_placement(config_.preview_width, config_.preview_height,
                                      static_cast<int>(dib.width), static_cast<int>(dib.height));
    }
    const uint32_t n = static_cast<uint32_t>(config_.gop_size_n > 0 ? config_.gop_size_n : 1);
    // Previews frame 0 and every gop_size_n-th source frame, e.g. 0, 12 and 24 for N 12; an N
    // below 1 counts as 1, previewing every frame.
    if (source_frame != 0 && source_frame % n != 0) return;
    PreviewPicture picture;
    picture.width = static_cast<int>(dib.width);
    picture.height = static_cast<int>(dib.height);
    picture.rgb.resize(static_cast<size_t>(dib.width) * dib.height * 3);
    if (frame.yuv != nullptr) {
        yuv_to_preview_rgb(*frame.yuv, picture.rgb);
    } else {
        DibPicture view{picture.width, picture.height, dib.bit_count, static_cast<int>(dib.stride),
                        dib.palette(), dib.pixels()};
        dib_to_rgb(view, picture.rgb);
    }
    preview_(picture, placement_);
}

void FrameInput::convert_into(const avi::PackedDib& dib, FrameStore& store) {
    const PictureGeometry& g = config_.geometry;
    DibPicture view = DibPicture{static_cast<int>(dib.width),
                                 static_cast<int>(dib.height),
                                 dib.bit_count,
                                 static_cast<int>(dib.stride),
                                 dib.palette(),
                                 dib.pixels()};
    // With a scaled plan the DIB is replaced by the scaler's output before conversion.
    if (config_.plan.scaled) view = scaler_.scale(view);
    // Luma goes straight into the store; chroma goes at full resolution into the scratch planes
    // and is subsampled below.
    FullResolutionPlanes planes{store.planes[0].data(), u_full_.data(), v_full_.data(),
                                g.coded_width,          g.coded_height, config_.vertical_size};
    convert_picture(view, planes, config_.arithmetic, config_.colour_range, config_.cpu_level);
    // Luma-only jobs leave the store's chroma planes as they are.
    if (config_.luma_only) return;
    // Format 1 (4:2:0) halves horizontally into the 4:2:2 scratch, then vertically into the store;
    // format 2 halves horizontally only; any other value leaves the store's chroma untouched.
    if (g.chroma_format == 1) {
        subsample_horizontal(u_full_.data(), u_422_.data(), g.coded_width, g.coded_height, filter_,
                             config_.cpu_level);
        subsample_horizontal(v_full_.data(), v_422_.data(), g.coded_width, g.coded_height, filter_,
                             config_.cpu_level);
        // The vertical pass works on the half-width planes, coded_width / 2 columns by
        // coded_height rows.
        subsample_vertical(u_422_.data(), store.planes[1].data(), g.coded_width / 2, g.coded_height,
                           config_.cpu_level);
        subsample_vertical(v_422_.data(), store.planes[2].data(), g.coded_width / 2, g.coded_height,
                           config_.cpu_level);
    } else if (g.chroma_format == 2) {
        subsample_horizontal(u_full_.data(), store.planes[1].data(), g.coded_width, g.coded_height,
                             filter_, config_.cpu_level);
        subsample_horizontal(v_full_.data(), store.planes[2].data(), g.coded_width, g.coded_height,
                             filter_, config_.cpu_level);
    }
}

}  // namespace zentrova
