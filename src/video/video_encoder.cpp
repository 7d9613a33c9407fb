/*
 * Encodes the opened source as an MPEG-1 or MPEG-2 video stream. prepare() copies the job's
 * settings, plans the coded frame, creates the output and allocates the picture stores, and run()
 * works only after prepare() has succeeded. A run is one pass, or, in High mode with two passes, a
 * first pass into a discarding sink and then a second pass to the file. code_picture() picks the
 * reference and input stores, searches motion in High mode, then analyses, codes and rebuilds the
 * picture's rows with an optional helper thread. When a variable-rate ceiling or High mode's
 * constant-rate buffer applies, the writer holds a mark so that the picture can be coded again at
 * another quantiser before its size is charged to the rate counters.
 */
#include "video/video_encoder.h"

#include "common/temp_name.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <thread>
#include <utility>

#include "common/text_format.h"
#include "video/adaptive_quantisation.h"
#include "video/core/motion_estimation.h"
#include "video/core/quantise.h"
#include "video/core/reconstruction.h"
#include "video/core/step_search.h"
#include "video/field_coding.h"
#include "video/gop_structure.h"
#include "video/max_rate_pass.h"
#include "video/picture_encoder.h"

namespace zentrova {

VideoEncoder::VideoEncoder(const EngineContext& context, SourceAvi& source)
    : context_(context),
      source_(source),
      writer_(context.reporter),
      frame_input_(context.reporter) {
    // Worker count starts at default_threads(); the row work and input reading below use a helper
    // only when it is above one.
    threads_.set_threads(default_threads());
}

int VideoEncoder::default_threads() {
    // hardware_concurrency() may report 0 when unknown, which also gives a single thread.
    return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

VideoEncoder::~VideoEncoder() {
    // encode_pass() and release_buffers() null the handle after closing it, so it is closed at
    // most once.
    if (max_rate_file_) std::fclose(max_rate_file_);
}

bool VideoEncoder::open_source_avi() {
    // The audio track is chosen before open() so that opening can take it into account.
    source_.set_audio_track(context_.settings.audio_track);
    return source_.open(context_.settings.source_path, context_.reporter);
}

void VideoEncoder::close_source_avi() {
    source_.close();
}

void VideoEncoder::set_preview(int area_width, int area_height, PreviewCallback callback) {
    // Read by configure_frame_input() and High mode's start, so it must be set before prepare()
    // and run() to take effect.
    preview_width_ = area_width;
    preview_height_ = area_height;
    preview_ = std::move(callback);
}

bool VideoEncoder::plan_coded_frame() {
    Reporter& reporter = context_.reporter;
    // The coded frame: the source size (even), or the preset's frame when scaling.
    const bool pal_rate = settings_.frame_rate_code == 3 || settings_.frame_rate_code == 6;
    plan_ = plan_frame(settings_.system_type, settings_.level, pal_rate, source_.shape(),
                       settings_.aspect_ratio_information - 1, settings_.scale_mode);
    if (!plan_.fits) {
        reporter.error(frame_size_problem(
            plan_, source_.shape(), output_kind_name(settings_.system_type, settings_.level)));
        return false;
    }
    if (plan_.odd_size_cut)
        reporter.log(strprintf(
            "      Note: the %dx%d source is coded as %dx%d (4:2:0 needs even "
            "sizes; the last column or row is left out)",
            source_.horizontal_size(), source_.vertical_size(), plan_.width, plan_.height));
    // From here on the headers and buffers use the coded size, not the source size.
    settings_.horizontal_size = plan_.width;
    settings_.vertical_size = plan_.height;
    settings_.source_shape = source_.shape();
    const FieldCoding fields =
        choose_field_coding(source_.field_order(), is_mpeg1_syntax(settings_.system_type), plan_);
    if (!fields.log_line.empty()) reporter.log(fields.log_line);
    // Y'CbCr pictures go to the encoder as they are, unless the scaler (which works on RGB)
    // takes them.
    source_.set_yuv_output(!plan_.scaled);
    interlaced_ = fields.interlaced;
    if (fields.interlaced) {
        // Frame pictures with frame prediction. High quality lets each macroblock choose
        // frame or field DCT (the headers then carry the DCT and motion types); standard
        // quality codes every macroblock as a progressive one.
        settings_.progressive_sequence = 0;
        settings_.progressive_frame = 0;
        settings_.top_field_first = fields.top_field_first ? 1 : 0;
        const int fixed = settings_.video_quality == VideoQuality::High ? 0 : 1;
        // One flag per picture type; 0 lets the headers carry per-macroblock DCT and motion types.
        settings_.frame_pred_frame_dct = {fixed, fixed, fixed};
    }
    return true;
}

bool VideoEncoder::open_max_rate_file() {
    // The path is kept so encode_pass() can patch the headers from it and then delete it.
    max_rate_path_ = make_temp_name("tmp_s");
    max_rate_file_ = std::fopen(max_rate_path_.c_str(), "wb");
    if (!max_rate_file_) {
        context_.reporter.error("Could not create temporary max bitrate output file.");
        return false;
    }
    return true;
}

bool VideoEncoder::configure_frame_input(bool mpeg1) {
    FrameInputConfig input;
    input.geometry = setup_.geometry;
    input.vertical_size = settings_.vertical_size;
    input.rate_ratio = setup_.rate_ratio;
    input.gop_size_n = settings_.gop_size_n;
    input.arithmetic = arithmetic_;
    input.cpu_level = cpu_level_;
    input.mpeg1_syntax = mpeg1;
    input.colour_range = settings_.colour_range;
    input.plan = plan_;
    input.source_length = source_.source_length();
    input.interlaced = interlaced_;
    input.preview_width = preview_width_;
    input.preview_height = preview_height_;
    // input_config_ is replaced only when configure() accepts the configuration; High mode's
    // look-ahead reuses it.
    if (!frame_input_.configure(input, [this](uint32_t n) { return source_.read_frame(n); }))
        return false;
    input_config_ = input;
    frame_input_.set_preview(preview_);
    return true;
}

bool VideoEncoder::prepare() {
    Reporter& reporter = context_.reporter;
    // Stores and the temporary file of any earlier run are dropped first, so prepare() can be
    // called again.
    release_buffers();
    settings_ = context_.settings;
    setup_ = VideoSetup{};

    // A forced arithmetic overrides whatever is active; the kernels are then chosen to match it
    // and the CPU level.
    arithmetic_ = forced_arithmetic_.value_or(active_arithmetic());
    cpu_level_ = active_cpu_level();
    kernels_ = kernels_for(arithmetic_, cpu_level_);

    if (!source_.is_open() || source_.video_stream_index() < 0) {
        reporter.error(strprintf("%s has no video stream that can be decoded.",
                                 settings_.source_path.c_str()));
        return false;
    }
    // Must run before derive_video_setup(), which sees the coded size the plan writes into
    // settings_.
    if (!plan_coded_frame()) return false;

    std::unique_ptr<FileByteSink> sink = FileByteSink::create(settings_.video_stream_path);
    if (!sink) {
        reporter.error(
            strprintf("Couldn't create output file %s!", settings_.video_stream_path.c_str()));
        return false;
    }
    rate_control_.reset();
    if (!derive_video_setup(settings_, SourceFacts{source_.source_length(), source_.source_fps()},
                            setup_, reporter))
        return false;
    // Every variable-rate stream carries vbv_delay 0xFFFF, whether or not a multiplexing
    // pass set the marker for this job.
    settings_.video_vbr = settings_.constant_bit_rate ? 0 : 1;

    writer_.init(std::move(sink));

    const bool mpeg1 = is_mpeg1_syntax(settings_.system_type);
    // An MPEG-2 variable-rate stream without a maximum records each sequence header's byte offset,
    // so the measured maximum can be written into those headers at the end.
    if (!mpeg1 && settings_.constant_bit_rate == 0 && settings_.max_bit_rate == 0.0 &&
        !open_max_rate_file())
        return false;
    quantiser_ = make_quantiser_setup(mpeg1);
    high_.reset();
    if (settings_.video_quality == VideoQuality::High) high_ = std::make_unique<HighModeSequence>();
    // Analysed copies of macroblock info and coefficients are needed only where a picture may be
    // coded again: under a ceiling or in High-mode constant rate.
    keep_analysed_ = vbr_ceiling_rate(settings_) > 0.0 || (high_ && settings_.constant_bit_rate);
    if (!allocate_buffers()) return false;
    high_quality_ = settings_.video_quality == VideoQuality::High;
    if (!configure_frame_input(mpeg1)) return false;
    prepared_ = true;
    return true;
}

bool VideoEncoder::allocate_buffers() {
    const PictureGeometry& g = setup_.geometry;
    // name follows each allocation, so the error says which one failed.
    const char* name = "newrefframe";
    try {
        for (size_t f = 0; f < frames_.size(); ++f) {
            static const char* const kNames[] = {"newrefframe", "oldrefframe", "auxframe",
                                                 "predframe"};
            // kNames must have an entry for each element of frames_; the indices 0 to 3 are
            // assigned to the roles below.
            name = kNames[f];
            frames_[f].allocate(g);
        }
        name = "prevFrame";
        for (FrameStore& store : ring_) store.allocate(g);
        name = "mbinfo";
        mbinfo_.assign(static_cast<size_t>(g.mb_count()), MacroblockInfo{});
        name = "blocks";
        // 64 coefficients per block, block_count blocks per macroblock.
        blocks_.assign(static_cast<size_t>(g.mb_count()) * static_cast<size_t>(g.block_count) * 64,
                       0);
        if (keep_analysed_) {
            name = "analysed blocks";
            analysed_mbinfo_.assign(mbinfo_.size(), MacroblockInfo{});
            analysed_blocks_.assign(blocks_.size(), 0);
        }
    } catch (const std::bad_alloc&) {
        context_.reporter.error(strprintf("malloc failed ---> %s", name));
        return false;
    }
    newref_ = &frames_[0];
    oldref_ = &frames_[1];
    auxframe_ = &frames_[2];
    predframe_ = &frames_[3];
    return true;
}

void VideoEncoder::release_buffers() {
    // Assigning empty stores frees their memory; prepared_ then stays false until prepare()
    // succeeds again.
    for (FrameStore& f : frames_) f = FrameStore{};
    for (FrameStore& f : ring_) f = FrameStore{};
    mbinfo_ = {};
    blocks_ = {};
    analysed_mbinfo_ = {};
    analysed_blocks_ = {};
    if (max_rate_file_) {
        std::fclose(max_rate_file_);
        max_rate_file_ = nullptr;
    }
    prepared_ = false;
}

void VideoEncoder::stop() {
    release_buffers();
}

bool VideoEncoder::run() {
    if (!prepared_) return false;
    return encode_sequence();
}

bool VideoEncoder::write_sequence_headers() {
    // Aligning first makes the recorded offset an exact byte position of the header.
    writer_.align_bits();
    if (max_rate_file_ && !record_sequence_header(max_rate_file_, writer_.bit_count() / 8)) {
        context_.reporter.error("Unable to write to temporary max bitrate file.");
        return false;
    }
    write_sequence_header(writer_, settings_);
    if (!is_mpeg1_syntax(settings_.system_type)) {
        write_sequence_extension(writer_, settings_);
        write_sequence_display_extension(writer_, settings_);
    }
    return true;
}

CodingStep VideoEncoder::coding_step(int i) const {
    // High mode plans its own picture types; otherwise the fixed pattern from N, M and the frame
    // count.
    if (high_) return high_->step(i);
    return plan_coding_step(i, settings_.gop_size_n, settings_.ip_distance_m, setup_.frame_count);
}

bool VideoEncoder::encode_sequence() {
    progress_from_ = 0;
    // Progress is reported as from + i * span / (frame_count - 1), so one pass covers 0 to 100.
    progress_span_ = 100;
    frame_input_.set_supplier({});
    if (!high_) return encode_pass();
    HighModeConfig config;
    config.geometry = setup_.geometry;
    config.frame_count = setup_.frame_count;
    config.n = settings_.gop_size_n;
    config.m = settings_.ip_distance_m;
    config.max_gop_pictures =
        max_gop_pictures(settings_.system_type == SystemType::Dvd, setup_.frame_rate,
                         settings_.repeat_first_field != 0);
    config.frame_rate = setup_.frame_rate;
    config.constant_bit_rate = settings_.constant_bit_rate != 0;
    config.two_pass = !config.constant_bit_rate && settings_.two_pass_bit_rate > 0.0;
    config.bit_rate = config.two_pass ? settings_.two_pass_bit_rate : settings_.bit_rate;
    // vbv_buffer_size counts units of 16384 bits: 112 gives 1835008 bits.
    config.buffer_bits = settings_.vbv_buffer_size * 16384.0;
    config.non_linear_scale = settings_.q_scale_type[0] != 0;
    if (!high_->start(
            config, input_config_, [this](uint32_t n) { return source_.read_frame(n); },
            context_.reporter, preview_))
        return false;
    // The look-ahead reads the source for the first pass: the passes share the progress.
    progress_span_ = 100 / high_->passes();
    frame_input_.set_supplier(
        [this](int picture, FrameStore& store) { high_->take_picture(picture, store); });
    if (high_->passes() == 1) {
        high_->start_pass(1);
        return encode_pass();
    }
    // The first pass codes into nothing, without an observer or header records.
    high_->start_pass(1);
    // Held aside so the first pass neither calls the observer nor records header offsets; both are
    // restored before the second pass.
    ReconstructionObserver observer = std::move(observer_);
    observer_ = {};
    std::FILE* max_rate_file = std::exchange(max_rate_file_, nullptr);
    writer_.init(std::make_unique<DiscardByteSink>());
    const bool first = encode_pass();
    observer_ = std::move(observer);
    max_rate_file_ = max_rate_file;
    // An abort after the first pass ends the run without the second pass.
    if (!first || context_.abort_requested.load(std::memory_order_relaxed) == 1) return first;
    std::unique_ptr<FileByteSink> sink = FileByteSink::create(settings_.video_stream_path);
    if (!sink) {
        context_.reporter.error(
            strprintf("Couldn't create output file %s!", settings_.video_stream_path.c_str()));
        return false;
    }
    writer_.init(std::move(sink));
    high_->start_pass(2);
    // The second pass reads its pictures without the look-ahead's supplier.
    frame_input_.set_supplier({});
    progress_from_ += progress_span_;
    progress_span_ = 100 - progress_from_;
    return encode_pass();
}

bool VideoEncoder::encode_pass() {
    Reporter& reporter = context_.reporter;
    const int frame_count = setup_.frame_count;

    RateControlConfig rc;
    rc.bit_rate = settings_.bit_rate;
    rc.frame_rate = setup_.frame_rate;
    rc.frame_rate_code = settings_.frame_rate_code;
    rc.vbv_buffer_size = settings_.vbv_buffer_size;
    rc.constant_bit_rate = settings_.constant_bit_rate != 0;
    // Rate control and the ceiling restart each pass, so both passes begin from the same state.
    rate_control_.init_sequence(rc);
    const double ceiling_rate = vbr_ceiling_rate(settings_);
    ceiling_active_ = ceiling_rate > 0.0;
    if (ceiling_active_) {
        ceiling_.start(ceiling_rate, settings_.vbv_buffer_size * 16384.0, setup_.frame_rate,
                       rate_control_.window_length());
    }
    // Zero, so the first picture's bits include the sequence headers before it.
    previous_picture_end_ = 0;
    raised_picture_count_ = 0;
    if (high_quality_) {
        motion_.start_sequence(setup_.geometry,
                               {max_f_code(settings_, false), max_f_code(settings_, true),
                                is_mpeg1_syntax(settings_.system_type)});
    }

    if (!write_sequence_headers()) return false;
    // A Video CD player reads user data as tagged Video CD fields, so a Video CD carries none.
    if (settings_.id_string.size() > 1 && settings_.system_type != SystemType::Vcd)
        write_user_data(writer_, settings_.id_string);

    // The ring is filled before the first picture; both origin stores start at store 0.
    frame_input_.fetch_first_pictures(ring_);
    oldorg_store_ = neworg_store_ = 0;

    for (int i = 0; i < frame_count; ++i) {
        if (high_) high_->prepare_step(i);
        const CodingStep step = coding_step(i);
        if (step.starts_gop) {
            if (settings_.constant_bit_rate == 1)
                rate_control_.init_gop(step.p_pictures, step.b_pictures);
            // The first GOP's sequence headers were written above the loop.
            if (i != 0 && !write_sequence_headers()) return false;
            write_gop_header(writer_, settings_, step.gop_start, step.closed_gop);
            reporter.progress(progress_from_ +
                              (frame_count > 1 ? i * progress_span_ / (frame_count - 1) : 0));
            // Abort is checked only at GOP starts, after the GOP header has been written.
            if (context_.abort_requested.load(std::memory_order_relaxed) == 1) break;
        }
        if (!code_picture(i)) return false;
        if (writer_.failed()) return false;
        // When the helper did not fetch the next input picture, this thread fetches it now.
        if (!input_started_) frame_input_.fetch_next(ring_);
    }

    const bool written = write_sequence_end(writer_);
    reporter.progress(progress_from_ + progress_span_);
    if (max_rate_file_) {
        std::fclose(max_rate_file_);
        max_rate_file_ = nullptr;
        if (!written) return false;
        // The temporary file is deleted only after the stream's headers are patched with the
        // largest window measured.
        if (!patch_sequence_bit_rates(settings_.video_stream_path, max_rate_path_,
                                      rate_control_.max_window_bits(), settings_.vbv_buffer_size,
                                      reporter))
            return false;
        remove_temp_file(max_rate_path_);
    }
    return written;
}

double VideoEncoder::picture_bits() const {
    // The end rounds up to a whole byte: previous end 8000 and count 12003 give end 12008, so 4008
    // bits.
    const uint64_t end = (writer_.bit_count() + 7) / 8 * 8;
    return static_cast<double>(end - previous_picture_end_);
}

bool VideoEncoder::recode_within_ceiling(const BitWriter::Mark& start, PictureCodingInput& input,
                                         double allowance) {
    // Each trial starts from the same state: the analysed macroblock info, the writer rewound to
    // the mark and the rate control as it was before the picture.
    const auto code_with = [&](int code) {
        std::copy(analysed_mbinfo_.begin(), analysed_mbinfo_.end(), mbinfo_.begin());
        writer_.rewind(start);
        rate_control_ = rate_control_at_start_;
        if (input.macroblock_mquants) {
            high_qscale_ = input.picture.q_scale_type
                               ? non_linear_mquant_table[static_cast<size_t>(code)]
                               : 2 * code;
            set_macroblock_quantisers(high_luma_, setup_.geometry, high_qscale_,
                                      input.picture.q_scale_type != 0,
                                      activity_strength(settings_.constant_bit_rate != 0),
                                      high_activities_, high_mquants_);
        } else {
            input.fixed_quantiser_scale_code = code;
        }
        std::string error;
        if (!encode_picture(writer_, input, rate_control_, mbinfo_.data(), blocks_.data(), error)) {
            context_.reporter.error(error);
            return false;
        }
        return true;
    };
    // Sizes fall as the quantiser rises: bisect between the described quantiser (too large)
    // and the coarsest one for the smallest that fits. When even the coarsest does not fit,
    // the picture takes the coarsest.
    int too_large = settings_.vbr_quantiser_scale_code;
    if (input.macroblock_mquants) {
        // In High mode the starting code is the one nearest the picture's actual qscale.
        const int mquant = nearest_mquant(high_qscale_, input.picture.q_scale_type != 0);
        too_large = input.picture.q_scale_type ? map_non_linear_mquant[static_cast<size_t>(mquant)]
                                               : mquant / 2;
    }
    // 32 stands for "past the coarsest": starting from 4, trials are 18, then 11 or 25, and so on,
    // until fits is one above too_large.
    int fits = 32;
    int last_coded = too_large;
    while (fits - too_large > 1) {
        const int code = (too_large + fits) / 2;
        if (!code_with(code)) return false;
        last_coded = code;
        if (picture_bits() <= allowance) {
            fits = code;
        } else {
            too_large = code;
        }
    }
    const int chosen = fits > 31 ? 31 : fits;
    // The last trial may have been one that did not fit; the picture is coded once more only when
    // it did not end on the chosen code.
    if (last_coded != chosen && !code_with(chosen)) return false;
    ++raised_picture_count_;
    return true;
}

void VideoEncoder::search_motion(PictureState& picture, int display_number,
                                 const uint8_t* current) {
    const PictureType type = picture.picture_coding_type;
    motion_.begin_picture(type, display_number, current, oldref_->planes[0].data(),
                          newref_->planes[0].data());
    if (type == PictureType::I) return;
    // Rows are handed out by an atomic counter, so this thread and the helper each take distinct
    // rows until all are taken.
    std::atomic<int> next_row{0};
    auto search_free_rows = [&] {
        for (int row; (row = next_row.fetch_add(1)) < setup_.geometry.mb_height;)
            motion_.search_row(kernels_, row);
    };
    if (threads_.threads() > 1) threads_.start(search_free_rows);
    search_free_rows();
    // choose_f_codes() needs every row's vectors, so it waits for the helper first.
    threads_.wait_idle();
    picture.f_code = motion_.choose_f_codes();
    // Field motion is prepared only when macroblocks may choose field prediction.
    if (picture.frame_pred_frame_dct == 0)
        field_motion_.begin_picture(setup_.geometry, type, current, oldref_->planes[0].data(),
                                    newref_->planes[0].data(), picture.f_code, motion_.lambda(),
                                    motion_);
}

bool VideoEncoder::code_again(const BitWriter::Mark& start, PictureCodingInput& input,
                              double qscale) {
    // Restores the same state as recode_within_ceiling's trials before coding at the given qscale.
    std::copy(analysed_mbinfo_.begin(), analysed_mbinfo_.end(), mbinfo_.begin());
    writer_.rewind(start);
    rate_control_ = rate_control_at_start_;
    high_qscale_ = qscale;
    // Level refinement is skipped at the finest qscale, as in set_high_mode_quantisers().
    input.refine_levels = qscale > finest_qscale(input.picture.q_scale_type != 0);
    set_macroblock_quantisers(high_luma_, setup_.geometry, qscale, input.picture.q_scale_type != 0,
                              activity_strength(settings_.constant_bit_rate != 0), high_activities_,
                              high_mquants_);
    std::string error;
    if (!encode_picture(writer_, input, rate_control_, mbinfo_.data(), blocks_.data(), error)) {
        context_.reporter.error(error);
        return false;
    }
    return true;
}

FrameStore* VideoEncoder::start_picture(const CodingStep& step, PictureState& picture,
                                        MotionEstimationPictures& me) {
    const PictureType type = step.picture_coding_type;
    picture.picture_coding_type = type;
    picture.temporal_reference = step.temporal_reference;
    // 15 marks an f_code as unused; only directions the picture predicts get real codes below.
    picture.f_code = {{{15, 15}, {15, 15}}};
    me.picture_coding_type = type;
    FrameStore* target;
    if (type == PictureType::B) {
        const MotionData& r = setup_.motion[static_cast<size_t>(step.motion_record)];
        picture.f_code = {{{r.forward_hor_f_code, r.forward_vert_f_code},
                           {r.backward_hor_f_code, r.backward_vert_f_code}}};
        me.sxf = r.forward_search_x;
        me.syf = r.forward_search_y;
        me.sxb = r.backward_search_x;
        me.syb = r.backward_search_y;
        // MPEG-1 B pictures use the step search; others use the zero-vector search.
        me.search = is_mpeg1_syntax(settings_.system_type) ? step_search : zero_vector_search;
        target = auxframe_;
    } else {
        // The previous newer reference becomes the older one, and the new picture is rebuilt into
        // the store that held the older one; the origin stores move the same way.
        std::swap(oldref_, newref_);
        oldorg_store_ = neworg_store_;
        neworg_store_ = step.input_picture % kInputRingSize;
        target = newref_;
        if (type == PictureType::P) {
            const MotionData& r = setup_.motion[0];
            picture.f_code[0] = {r.forward_hor_f_code, r.forward_vert_f_code};
            me.sxf = r.forward_search_x;
            me.syf = r.forward_search_y;
        }
    }
    load_picture_type_flags(picture, settings_);
    return target;
}

void VideoEncoder::start_helper(PictureRowWork& work, int current_store, bool rebuild) {
    const int next_store = frame_input_.next_store();
    // The helper reads ahead only with two threads and only into a store that is neither the
    // current picture nor either origin this picture still reads.
    input_started_ = threads_.threads() > 1 && next_store != current_store &&
                     next_store != oldorg_store_ && next_store != neworg_store_;
    if (threads_.threads() > 1) {
        threads_.start([this, &work, rebuild] {
            if (input_started_) frame_input_.fetch_next(ring_);
            work.analyse_free_rows();
            if (rebuild) work.rebuild_free_rows();
        });
    }
}

bool VideoEncoder::set_high_mode_quantisers(int i, const PictureState& picture, const uint8_t* luma,
                                            PictureCodingInput& input) {
    // False leaves the picture at the fixed quantiser, with no per-macroblock quantisers.
    if (!high_ || !high_->rate_controlled()) return false;
    high_luma_ = luma;
    // The ceiling's allowance is passed so the qscale can take it into account; 0 when there is no
    // ceiling.
    high_qscale_ = high_->picture_qscale(i, ceiling_active_ ? ceiling_.allowance() : 0.0);
    set_macroblock_quantisers(high_luma_, setup_.geometry, high_qscale_, picture.q_scale_type != 0,
                              activity_strength(settings_.constant_bit_rate != 0), high_activities_,
                              high_mquants_);
    input.macroblock_mquants = high_mquants_.data();
    // At the finest quantiser bits are plentiful (the buffer would overflow otherwise):
    // none are worth trading error for.
    if (high_qscale_ <= finest_qscale(picture.q_scale_type != 0)) input.refine_levels = false;
    return true;
}

bool VideoEncoder::keep_picture_within_limits(int i, const BitWriter::Mark& start,
                                              PictureCodingInput& input, PictureRowWork& work,
                                              bool rebuild, bool high_cbr, bool& recoded) {
    // Constant rate guards against buffer underflow; a variable rate guards against the ceiling.
    const double allowance = high_cbr ? high_->underflow_limit() : ceiling_.allowance();
    // The first picture of a type that misses the model badly is coded again with the
    // model it taught.
    double calibrated = high_cbr ? high_->calibrated_qscale(i, picture_bits(), high_qscale_) : 0.0;
    // One that would overflow the buffer is coded again finer rather than followed by
    // stuffing.
    if (high_cbr && calibrated == 0.0)
        calibrated = high_->filling_qscale(picture_bits(), high_qscale_);
    if (calibrated > 0.0 || picture_bits() > allowance) {
        // The rows rebuilt from the first coding are done with before it is replaced.
        if (rebuild) {
            // Rebuilding from the first coding must finish before the recode overwrites its
            // blocks.
            work.rebuild_free_rows();
            work.wait_reconstructed();
        }
        // All rows were analysed during the first coding, so the recodes run without waiting on or
        // marking rows.
        input.before_row = {};
        input.after_row = {};
        if (calibrated > 0.0 && !code_again(start, input, calibrated)) return false;
        // A calibrated recode that is still too large is then bisected to fit.
        if (picture_bits() > allowance && !recode_within_ceiling(start, input, allowance))
            return false;
        recoded = true;
    }
    writer_.release();
    // The ceiling is charged with the final size, before any stuffing end_picture() adds.
    if (ceiling_active_) ceiling_.end_picture(picture_bits());
    return true;
}

void VideoEncoder::end_picture(int i, const CodingStep& step, bool high_rate, bool high_cbr) {
    if (high_quality_) motion_.end_picture(mbinfo_.data());
    if (macroblock_observer_)
        macroblock_observer_(step.display_number, step.picture_coding_type, mbinfo_.data());
    if (high_cbr) {
        // Zero bytes before the next start code keep the buffer from overflowing.
        const double stuffing = high_->stuffing_bits(picture_bits());
        writer_.align_bits();
        // Stuffing goes in whole bytes: 20 bits give three zero bytes.
        for (double b = 0.0; b < stuffing; b += 8.0) writer_.put_bits(0, 8);
    }
    if (high_rate) high_->end_picture(i, picture_bits(), high_qscale_);
    rate_control_.vbv_end_of_picture(writer_.bit_count());
    rate_control_.measure_second_window(writer_.bit_count());
    // Set after the stuffing, so the next picture's bits start at its own byte boundary.
    previous_picture_end_ = (writer_.bit_count() + 7) / 8 * 8;
}

void VideoEncoder::rebuild_picture(PictureRowWork& work, bool recoded) {
    // Without a recode, the rows rebuilt alongside the coding are finished off.
    if (!recoded) {
        work.rebuild_free_rows();
        work.wait_reconstructed();
        return;
    }
    // After a recode all rows are marked coded at once and rebuilt again from the new blocks,
    // shared between both threads.
    PictureRowProgress again(work.rows());
    again.mark_coded(work.rows());
    if (threads_.threads() > 1) threads_.start([&] { work.rebuild_rows_of(again); });
    work.rebuild_rows_of(again);
    again.wait_reconstructed();
    threads_.wait_idle();  // the helper's loop still refers to `again`
}

bool VideoEncoder::code_picture(int i) {
    const PictureGeometry& g = setup_.geometry;
    const CodingStep step = coding_step(i);
    const PictureType type = step.picture_coding_type;
    // The ring store that holds this picture's input.
    const int current_store = step.input_picture % kInputRingSize;

    PictureState picture;
    MotionEstimationPictures me;
    FrameStore* target = start_picture(step, picture, me);
    FrameStore& current = ring_[static_cast<size_t>(current_store)];
    if (high_quality_) search_motion(picture, step.display_number, current.planes[0].data());
    // Set after start_picture(), whose swap decides which stores are old and new.
    me.current = current.planes[0].data();
    me.oldorg = ring_[static_cast<size_t>(oldorg_store_)].planes[0].data();
    me.neworg = ring_[static_cast<size_t>(neworg_store_)].planes[0].data();
    me.oldref = oldref_->planes[0].data();
    me.newref = newref_->planes[0].data();

    // B pictures are never references; they are only rebuilt when someone watches.
    const bool rebuild = type != PictureType::B || observer_;
    PictureRowJob job{kernels_, g, quantiser_, settings_.intra_dc_precision, type, me};
    if (high_quality_ && type != PictureType::I) job.searched_motion = &motion_;
    if (job.searched_motion && picture.frame_pred_frame_dct == 0) job.field_motion = &field_motion_;
    // High mode's rate control sets every macroblock's quantiser itself (from activities of
    // its own): the constant-rate model's activities would go unread.
    job.row_activities = settings_.constant_bit_rate != 0 && !(high_ && high_->rate_controlled());
    job.choose_dct_types = high_quality_ && picture.frame_pred_frame_dct == 0;
    job.oldref = oldref_->pointers();
    job.newref = newref_->pointers();
    job.current = current.pointers();
    job.prediction = predframe_->pointers();
    job.reconstruction = target->pointers();
    job.mbinfo = mbinfo_.data();
    job.blocks = blocks_.data();
    if (keep_analysed_) {
        job.analysed_mbinfo = analysed_mbinfo_.data();
        job.coefficients = analysed_blocks_.data();
    }
    // Rows are analysed in any order, coded in order as soon as they are analysed (so their
    // blocks are still in the cache), and rebuilt once coded.
    PictureRowWork work(job);

    // With two threads the helper first reads the next input picture (unless it goes into a
    // store this picture still reads) while this thread analyses and codes rows on its own,
    // then analyses rows ahead of the coding, then rebuilds coded rows. The picture ends only
    // when the helper is done: its work refers to this function's locals, and the next
    // picture may need the input it read.
    const EncoderThreads::IdleOnExit idle_on_exit(threads_);
    start_helper(work, current_store, rebuild);

    PictureCodingInput input{settings_, picture, g, kernels_, quantiser_, nullptr};
    // High mode refines levels by default; set_high_mode_quantisers() may turn it off at the
    // finest qscale.
    input.refine_levels = high_ != nullptr;
    input.coefficients = job.coefficients;
    input.before_row = [&work](int row) { work.wait_until_analysed(row); };
    input.after_row = [&work](int count) { work.mark_coded(count); };
    // High mode: the rate control's qscale, bent per macroblock by activity; a constant-rate
    // picture is coded again when it would underflow the buffer.
    const bool high_rate = set_high_mode_quantisers(i, picture, me.current, input);
    const bool high_cbr = high_rate && settings_.constant_bit_rate != 0;
    const bool guarded = ceiling_active_ || high_cbr;
    // The mark and the rate-control snapshot are taken only when the picture may be coded again.
    const BitWriter::Mark start = guarded ? writer_.hold() : BitWriter::Mark{};
    if (guarded) rate_control_at_start_ = rate_control_;
    std::string error;
    if (!encode_picture(writer_, input, rate_control_, mbinfo_.data(), blocks_.data(), error)) {
        // Release a helper waiting for rows that will never be coded.
        work.mark_coded(work.rows());
        context_.reporter.error(error);
        return false;
    }
    bool recoded = false;
    if (guarded && !keep_picture_within_limits(i, start, input, work, rebuild, high_cbr, recoded))
        return false;
    end_picture(i, step, high_rate, high_cbr);

    // A B picture without an observer is never rebuilt; an observed picture is handed over only
    // once its rebuild is complete.
    if (!rebuild) return true;
    rebuild_picture(work, recoded);
    if (observer_) observer_(step.display_number, type, ConstPlanePointers(job.reconstruction));
    return true;
}

}  // namespace zentrova
