#pragma once

// The video engine of a job: opens the source (driver's thread), prepares the encoder
// (parameters, checks, stream file, buffers), codes the sequence on the run message, and
// frees everything on stop.
//
//   SourceAvi source;
//   VideoEncoder video(context, source);
//   video.open_source_avi();   // driver thread
//   video.prepare(); video.run(); video.stop();   // video worker
//   video.close_source_avi();

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/engine_context.h"
#include "common/video_engine.h"
#include "video/core/bit_writer.h"
#include "video/core/field_motion.h"
#include "video/core/headers.h"
#include "video/core/kernels.h"
#include "video/core/macroblock_info.h"
#include "video/core/predictive_motion.h"
#include "video/encoder_threads.h"
#include "video/frame_input.h"
#include "video/high_mode_sequence.h"
#include "video/picture_encoder.h"
#include "video/picture_row_work.h"
#include "video/preview_placement.h"
#include "video/rate_control.h"
#include "video/source_avi.h"
#include "video/vbr_ceiling.h"
#include "video/video_setup.h"

namespace zentrova {

class VideoEncoder final : public VideoEngine {
  public:
    VideoEncoder(const EngineContext& context, SourceAvi& source);
    ~VideoEncoder() override;

    bool open_source_avi() override;
    void close_source_avi() override;
    int32_t frame_count() const override { return setup_.frame_count; }

    bool prepare() override;
    bool run() override;
    void stop() override;

    // The preview receives the source picture now and then, with its placement inside a
    // preview area of the given size.
    void set_preview(int area_width, int area_height, PreviewCallback callback);

    // Arithmetic of the kernels: by default active_arithmetic() (the processor check and the
    // environment).
    void force_arithmetic(Arithmetic arithmetic) { forced_arithmetic_ = arithmetic; }
    // Threads for the row-parallel stages (1 or 2; by default 2 on a processor with two
    // cores or more); the stream is identical either way.
    void set_threads(int threads) { threads_.set_threads(threads < 2 ? 1 : 2); }

    // Receives every reconstructed picture (display number, picture type, planes), also B
    // pictures, which are then reconstructed for it. For tests.
    using ReconstructionObserver = std::function<void(
        int display_number, PictureType picture_coding_type, ConstPlanePointers)>;
    void set_reconstruction_observer(ReconstructionObserver observer) {
        observer_ = std::move(observer);
    }

    // Receives every coded picture's macroblock records (display number, picture type,
    // mb_count records in raster order). For tests.
    using MacroblockObserver = std::function<void(
        int display_number, PictureType picture_coding_type, const MacroblockInfo*)>;
    void set_macroblock_observer(MacroblockObserver observer) {
        macroblock_observer_ = std::move(observer);
    }

    // The settings as the preparation derived them (sizes, N, rates, normalised flags).
    const EncodingSettings& prepared_settings() const override { return settings_; }
    const VideoSetup& setup() const { return setup_; }
    uint32_t max_window_bits() const { return rate_control_.max_window_bits(); }
    // Pictures of the last sequence whose quantiser was raised to keep the ceiling.
    int raised_picture_count() const { return raised_picture_count_; }

  private:
    FramePlan plan_;
    // Two when the processor has two cores or more, else one.
    static int default_threads();
    bool allocate_buffers();
    // prepare()'s steps: the coded frame and field coding from the source and preset, the
    // temporary file of measured rates, and the frame input.
    bool plan_coded_frame();
    bool open_max_rate_file();
    bool configure_frame_input(bool mpeg1);
    void release_buffers();
    bool encode_sequence();
    // One pass over the sequence (High mode's two-pass encode runs it twice).
    bool encode_pass();
    CodingStep coding_step(int i) const;
    bool write_sequence_headers();
    bool code_picture(int i);
    // The picture's type, vectors' ranges and flags; the references swap at an I or P
    // picture. Returns the store its reconstruction goes to.
    FrameStore* start_picture(const CodingStep& step, PictureState& picture,
                              MotionEstimationPictures& me);
    // With two threads, starts the helper on the picture's rows (and on reading the next
    // input picture when its store is free).
    void start_helper(PictureRowWork& work, int current_store, bool rebuild);
    // High mode with its rate control: every macroblock's quantiser for picture i; false
    // (and nothing set) otherwise.
    bool set_high_mode_quantisers(int i, const PictureState& picture, const uint8_t* luma,
                                  PictureCodingInput& input);
    // After the picture was coded from `start`: codes it again when it misses the High
    // mode's model or the buffer, or exceeds the ceiling; `recoded` tells whether it was.
    bool keep_picture_within_limits(int i, const BitWriter::Mark& start, PictureCodingInput& input,
                                    PictureRowWork& work, bool rebuild, bool high_cbr,
                                    bool& recoded);
    // The coded picture's bookkeeping: observers, stuffing, rate control and buffer models.
    void end_picture(int i, const CodingStep& step, bool high_rate, bool high_cbr);
    // Rebuilds the picture's rows as coded (all of them again when it was coded twice).
    void rebuild_picture(PictureRowWork& work, bool recoded);
    // High quality: searches every row of the picture (both threads), then sets its f_codes.
    void search_motion(PictureState& picture, int display_number, const uint8_t* current);
    // Codes the analysed picture with its quantiser raised as little as keeps it within the
    // ceiling's allowance; the picture was coded once from `start` and found too large.
    bool recode_within_ceiling(const BitWriter::Mark& start, PictureCodingInput& input,
                               double allowance);
    // High mode: codes the analysed picture again, from `start`, at `qscale`.
    bool code_again(const BitWriter::Mark& start, PictureCodingInput& input, double qscale);
    // Bits of the picture that ends at the writer's position, from the previous one's end.
    double picture_bits() const;

    EngineContext context_;
    SourceAvi& source_;
    EncodingSettings settings_;
    VideoSetup setup_;
    KernelTable kernels_;
    QuantiserSetup quantiser_;
    Arithmetic arithmetic_ = Arithmetic::fixed;
    CpuLevel cpu_level_ = CpuLevel::c;
    std::optional<Arithmetic> forced_arithmetic_;
    BitWriter writer_;
    RateControl rate_control_;
    bool high_quality_ = false;
    PredictiveMotionEstimator motion_;
    // High mode, interlaced frames: field-based prediction where it costs less.
    FieldMotionChooser field_motion_;
    FrameInput frame_input_;
    bool interlaced_ = false;  // the job codes interlaced frames
    EncoderThreads threads_;
    bool input_started_ = false;  // the next input picture is being read on the helper
    ReconstructionObserver observer_;
    MacroblockObserver macroblock_observer_;
    int preview_width_ = 0;
    int preview_height_ = 0;
    PreviewCallback preview_;

    // Reconstructions and prediction; the references swap roles at every I or P picture.
    std::array<FrameStore, 4> frames_;
    FrameStore* oldref_ = nullptr;
    FrameStore* newref_ = nullptr;
    FrameStore* auxframe_ = nullptr;
    FrameStore* predframe_ = nullptr;
    int oldorg_store_ = 0;
    int neworg_store_ = 0;
    InputRing ring_;
    std::vector<MacroblockInfo> mbinfo_;
    std::vector<int16_t> blocks_;

    // The ceiling of a variable-rate stream, with the analysed state of the current picture
    // (macroblock records and transform coefficients) kept for coding it again: the
    // coefficients are quantised from analysed_blocks_ into blocks_.
    VbrCeiling ceiling_;
    bool ceiling_active_ = false;
    uint64_t previous_picture_end_ = 0;
    int raised_picture_count_ = 0;
    std::vector<MacroblockInfo> analysed_mbinfo_;
    std::vector<int16_t> analysed_blocks_;

    // High mode: the look-ahead, coding order and rate control; null in Standard mode.
    std::unique_ptr<HighModeSequence> high_;
    FrameInputConfig input_config_;
    bool keep_analysed_ = false;  // the analysed state is kept for coding a picture again
    // The rate control as the picture found it: coding a picture again starts from it (the
    // buffer model advances with every picture header written).
    RateControl rate_control_at_start_;
    const uint8_t* high_luma_ = nullptr;  // the picture being coded
    double high_qscale_ = 0.0;            // its qscale
    std::vector<int> high_mquants_;
    std::vector<double> high_activities_;
    // What one pass reports as progress: from progress_from_ to progress_from_ +
    // progress_span_ (0 to 100 in Standard mode).
    int progress_from_ = 0;
    int progress_span_ = 100;

    std::string max_rate_path_;
    std::FILE* max_rate_file_ = nullptr;
    bool prepared_ = false;
};

}  // namespace zentrova
