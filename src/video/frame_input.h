#pragma once

// Frame input: for each output picture the source frame chosen by the frame-rate ratio is
// decoded, shown now and then in the preview, converted to Y/Cb/Cr, padded or cropped to
// the coded size, its chroma subsampled, and left in one of the seven stores of the input
// ring. A source frame that repeats is copied from the store before instead of decoded again.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "avi/avi_file.h"
#include "common/output_frame.h"
#include "common/preferences.h"
#include "common/reporter.h"
#include "video/chroma_subsampling.h"
#include "video/core/macroblock_info.h"
#include "video/picture_memory.h"
#include "video/picture_scaler.h"
#include "video/preview_placement.h"
#include "video/yuv_picture_input.h"

namespace zentrova {

// One picture of the input ring: three planes at the coded size and chroma format.
struct FrameStore {
    std::array<PlaneBuffer, 3> planes;

    void allocate(const PictureGeometry& g);
    PlanePointers pointers();
    ConstPlanePointers pointers() const;
};

inline constexpr int kInputRingSize = 7;
using InputRing = std::array<FrameStore, kInputRingSize>;

// Returns the decoded frame n of the source (the DIB stays valid until the next call).
using FrameGetter = std::function<avi::FrameResult(uint32_t)>;
// Puts output picture n, converted elsewhere, into a store (in place of reading it).
using PictureSupplier = std::function<void(int picture, FrameStore& store)>;

struct FrameInputConfig {
    PictureGeometry geometry;
    int vertical_size = 0;
    float rate_ratio = 1.0f;
    int gop_size_n = 12;
    Arithmetic arithmetic = Arithmetic::fixed;
    CpuLevel cpu_level = CpuLevel::c;  // vector loops up to this level; same samples at each
    bool mpeg1_syntax = true;
    ColourRange colour_range = ColourRange::Studio;
    FramePlan plan;              // a plan that scales runs each source picture through the scaler
    uint32_t source_length = 0;  // frames at or past this never decode
    bool interlaced = false;     // the pictures are coded as interlaced frames
    int preview_width = 0;       // preview area; the callback is only used when it is set
    int preview_height = 0;
    // Only the luma plane is wanted (the look-ahead's measures): the chroma planes of the
    // stores are left as they are.
    bool luma_only = false;
};

class FrameInput {
  public:
    explicit FrameInput(Reporter& reporter) : reporter_(reporter) {}

    // Per job: sizes, work planes, the scaler, and the bookkeeping of failed reads. False
    // (with the reason reported) when the scaler cannot be built.
    bool configure(const FrameInputConfig& config, FrameGetter getter);
    void set_preview(PreviewCallback callback) { preview_ = std::move(callback); }
    // With a supplier set, the fetches into the ring take their pictures from it (a
    // look-ahead that has read them already); unset, they read the source.
    void set_supplier(PictureSupplier supplier) { supplier_ = std::move(supplier); }

    // Start of a sequence: nothing fetched yet.
    void start_sequence() { last_source_frame_ = -1; }

    // Fetches output picture `picture` into ring[store]; a repeated source frame is copied
    // from ring[previous_store].
    void fetch(InputRing& ring, int store, int previous_store, int picture);
    // Reads output picture `picture` into `target`; a repeated source frame is copied from
    // `previous` (the picture fetched before).
    void fetch_into(FrameStore& target, const FrameStore& previous, int picture);

    // The explicit fetches of pictures 0, 1, 2 into stores 0, 1, 2; the running fetches
    // then continue with picture 3 into store 3.
    void fetch_first_pictures(InputRing& ring);
    // The next running fetch: picture next_picture_number into store ring_slot, then both advance.
    void fetch_next(InputRing& ring);
    // The store the next running fetch writes.
    int next_store() const { return ring_slot_; }

    int failed_frame_reads() const { return failed_frame_reads_; }
    const PreviewPlacement& preview_placement() const { return placement_; }
    // Source frame that output picture n shows.
    static uint32_t source_frame_of(int picture, float rate_ratio);

  private:
    bool decode(uint32_t frame, avi::FrameResult& result);
    void convert_into(const avi::PackedDib& dib, FrameStore& store);
    void show_preview(const avi::FrameResult& frame, uint32_t source_frame);

    Reporter& reporter_;
    FrameInputConfig config_;
    FrameGetter getter_;
    PreviewCallback preview_;
    PictureSupplier supplier_;
    HorizontalFilter filter_ = HorizontalFilter::phase_shifted;
    std::vector<uint8_t> u_full_, v_full_, u_422_, v_422_;
    int next_picture_number_ = 0;
    int ring_slot_ = 3;
    int64_t last_source_frame_ = -1;
    uint32_t last_good_source_frame_ = 0;
    int failed_frame_reads_ = 0;
    PreviewPlacement placement_;
    PictureScaler scaler_;
    YuvPictureInput yuv_input_;  // for pictures the decoder delivers as Y'CbCr
};

}  // namespace zentrova
