/*
 * Encodes one job's audio into settings_.audio_stream_path, either as MPEG Layer II frames or,
 * when writes_lpcm holds for the system type, as raw LPCM bytes. prepare resets the PCM reader and
 * checks the bit rate. run builds a fresh JobState and resets the masking model and held SMRs. It
 * then calls set_up, which fills the frame header, picks the allocation table, opens the bit
 * writer and starts the reader. encode_frames reads one block per frame, chooses padding, and
 * hands each block to code_frame. Every failure is reported through reporter_, and a partly
 * written stream is deleted.
 */
#include "audio/audio_encoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <new>

#include "audio/analysis_filter_bank.h"
#include "audio/audio_tables.h"
#include "audio/bit_allocation.h"
#include "audio/layer2_frame.h"
#include "audio/lpcm_stream.h"
#include "audio/scale_factors.h"
#include "common/audio_output.h"

namespace zentrova::audio {

namespace {

// Casts an int to size_t for array subscripts; callers pass indices that are already known to be
// non-negative.
std::size_t u(int v) {
    return static_cast<std::size_t>(v);
}

// Removes a stream this job wrote; devices and other special files are left alone.
void remove_stream(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
}

// Only layers 1 and 2 have a rate table; any other layer gives null, which bitrate_index_of turns
// into -1.
const std::array<int32_t, 15>* bit_rates_for_layer(int layer) {
    if (layer == 1) return &kLayer1BitRates;
    if (layer == 2) return &kLayer2BitRates;
    return nullptr;
}

// The header's sampling_frequency code of a rate (0 for 44.1 kHz, 1 for 48 kHz).
int sampling_frequency_code(uint32_t rate) {
    // Linear search of the known output rates; a rate not in the table gives -1.
    for (int i = 0; i < static_cast<int>(kSamplingFrequencies.size()); ++i)
        if (kSamplingFrequencies[u(i)] == rate) return i;
    return -1;
}

// Only indices 1 to 14 are searched, so index 0 and index 15 are never returned; a rate found only
// there is refused with -1.
int bitrate_index_of(int layer, int kbps) {
    const auto* rates = bit_rates_for_layer(layer);
    if (rates == nullptr) return -1;
    for (int i = 1; i < 15; ++i)
        if ((*rates)[u(i)] == kbps) return i;
    return -1;
}

}  // namespace

// Everything that lives for one job only.
struct AudioEncoder::JobState {
    // The filter bank gets the same kernels that code_frame passes to the scale-factor and
    // quantising steps.
    explicit JobState(const AudioKernels& kernels) : filter_bank(kernels) {}

    PcmBlock block;
    AnalysisFilterBank filter_bank;
    SubbandSamples sb_sample{};
    JointSamples j_sample{};
    ScaleFactorIndices scale_index{};
    JointScaleFactors j_scale{};
    ScfsiRows scfsi{};
    AllocationRows allocation{};
    SmrRows smr{};
    SampleCodes subband{};
    // Each channel's history goes with its block into model_.compute whenever the model runs.
    std::array<std::array<int16_t, kHistorySize>, 2> history{};
    AudioBitWriter writer;
    int64_t total_samples = 0;
};

AudioEncoder::AudioEncoder(const EncodingSettings& settings, Reporter& reporter,
                           const AbortFlag& abort)
    : settings_(settings), reporter_(reporter), abort_(abort) {
    // Held SMRs start at the default profile, so frames coded before the model first runs use that
    // profile.
    for (auto& row : held_smr_) row = kDefaultSmrProfile;
}

AudioEncoder::~AudioEncoder() = default;

// The message is formatted into a 512-byte buffer; vsnprintf cuts longer text short.
void AudioEncoder::fail(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    reporter_.error(text);
}

bool AudioEncoder::lpcm() const {
    return writes_lpcm(settings_.system_type, settings_.dvd_audio);
}

uint32_t AudioEncoder::output_rate() const {
    return audio_output_rate(settings_.system_type);
}

// The bit rate is checked only on the Layer II path; set_up checks it again and also looks up its
// index.
bool AudioEncoder::prepare() {
    reader_.reset();
    // LPCM has no bit rate to choose.
    if (!lpcm() && bitrate_index_of(settings_.audio_layer, settings_.audio_bit_rate_kbps) < 0) {
        fail("Bitrate %i not legal for layer %i.", settings_.audio_bit_rate_kbps,
             settings_.audio_layer);
        return false;
    }
    return true;
}

// Reports only the reader's count of corrupt samples; it does not touch any running encode.
void AudioEncoder::stop() {
    if (reader_.corrupt_sample_count() != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Warning : %llu corrupt audio samples replaced by 0 data!",
                      static_cast<unsigned long long>(reader_.corrupt_sample_count()));
        reporter_.log(text);
    }
}

bool AudioEncoder::source_usable(const PcmFormat& format) {
    const uint32_t rate = format.samples_per_second;
    if (!source_rate_supported(rate)) {
        fail("Samples per Sec = %i\ninput avi audio sample rate must be between 11.025 and 96 kHz!",
             static_cast<int>(rate));
        return false;
    }
    if (!source_bits_supported(format.bits_per_sample)) {
        fail("Bits per Sample = %i\ninput avi audio must be 8, 16 or 24 bit!",
             static_cast<int>(format.bits_per_sample));
        return false;
    }
    return true;
}

// The reader converts the source to output_rate(); the log line appears only when a conversion
// takes place.
bool AudioEncoder::start_reader(const PcmFormat& format, int64_t total_samples) {
    if (!reader_.start(*source_, format, total_samples, output_rate())) {
        reporter_.error(reader_.error());
        return false;
    }
    if (reader_.converting())
        reporter_.log(std::string("      Sample rate converted from ") +
                      std::to_string(format.samples_per_second) + " Hz to " +
                      std::to_string(output_rate()) + " Hz");
    return true;
}

// The writer is opened before the allocation table is chosen, so a failure after opening leaves a
// file behind; run closes it and removes it.
bool AudioEncoder::set_up(JobState& job) {
    if (source_ == nullptr) {
        fail("No audio source for this job.");
        return false;
    }
    const PcmFormat format = source_->format();
    AudioFrameParams p;
    AudioFrameHeader& h = p.header;
    h.layer = settings_.audio_layer;
    if (format.channels == 1) {
        h.mode = kModeSingleChannel;
    } else {
        h.mode = settings_.audio_joint_stereo == 1 ? kModeJointStereo : kModeStereo;
    }
    h.mode_extension = 0;
    h.sampling_frequency = sampling_frequency_code(output_rate());
    h.bitrate_index = bitrate_index_of(h.layer, settings_.audio_bit_rate_kbps);
    if (h.bitrate_index < 0) {
        fail("Bad default bitrate %u.", 128u);
        return false;
    }
    // Frames are written in Layer II syntax only; another layer would have no table.
    if (h.layer != 2) {
        fail("Layer %i audio is not supported.", h.layer);
        return false;
    }
    h.emphasis = h.copyright = h.original = h.error_protection = h.private_bit = 0;
    if (!source_usable(format)) return false;
    const std::string& path = settings_.audio_stream_path;
    if (!job.writer.open(path, 4096)) {
        fail("Could not create \"%s\".", path.c_str());
        return false;
    }
    job.total_samples = total_output_samples(format, source_->length_frames(), output_rate());

    p.actual_mode = h.mode;
    p.stereo = h.mode == kModeSingleChannel ? 1 : 2;
    const int table = choose_allocation_table(settings_.audio_bit_rate_kbps, p.stereo,
                                              kSamplingFrequencies[u(h.sampling_frequency)]);
    if (table < 0) {
        fail("Invalid bit rate!");
        return false;
    }
    // params_ outlives the job, so the allocation table is rebuilt only when a different table
    // number is needed.
    if (params_.table.number != table) params_.table = build_allocation_table(table);
    p.table = params_.table;
    p.sblimit = p.table.sblimit;
    if (p.actual_mode == kModeJointStereo) {
        // mode_extension was set to 0 above, so this check passes and the starting bound comes
        // from entry 0; code_frame hands p to choose_joint_stereo_bound every frame.
        if (h.mode_extension < 0 || h.mode_extension > 3) {
            fail("js_bound bad layer/modext (%d/%d).", h.layer, h.mode_extension);
            return false;
        }
        p.jsbound = kJointStereoBound[u(h.mode_extension)];
    } else {
        p.jsbound = p.sblimit;
    }
    // Replaces all of params_ at once; the table survives because p.table was copied from
    // params_.table just above.
    params_ = p;
    return start_reader(format, job.total_samples);
}

bool AudioEncoder::run() {
    if (lpcm()) return run_lpcm();
    std::unique_ptr<JobState> job;
    // Allocation failure for the large per-job arrays is caught here and reported, rather than
    // escaping run.
    try {
        job = std::make_unique<JobState>(*kernels_);
    } catch (const std::bad_alloc&) {
        fail("Unable to allocate %s.", "sb_sample");
        return false;
    }
    model_.reset();
    job->filter_bank.reset();
    // The masking of the previous job is no part of this one: the held SMRs and their frame
    // counter start from the default profile, so a job encodes alike alone or after another.
    smr_frame_counter_ = 0;
    for (auto& row : held_smr_) row = kDefaultSmrProfile;
    // close() still writes the byte being filled, so the half-made file is removed after closing.
    if (!set_up(*job)) {
        if (job->writer.is_open()) {
            job->writer.close();
            remove_stream(settings_.audio_stream_path);
        }
        return false;
    }
    bool ok = encode_frames(*job);
    // A failed close is reported only when encoding succeeded; otherwise encode_frames has already
    // reported the failure.
    if (!job->writer.close() && ok) {
        fail("Could not write \"%s\".", settings_.audio_stream_path.c_str());
        ok = false;
    }
    // A stream cut short by a failed write is of no use to anyone.
    if (!ok) remove_stream(settings_.audio_stream_path);
    return ok;
}

bool AudioEncoder::encode_frames(JobState& job) {
    const int kbps = kLayer2BitRates[u(params_.header.bitrate_index)];
    const double rate_khz = kSamplingFrequencies[u(params_.header.sampling_frequency)] / 1000.0;
    // Average frame length in bytes: 1152 samples at 48 kHz last 24 ms, so 192 kbps gives exactly
    // 576 bytes and padding stays 0. At 44.1 kHz and 128 kbps it gives 417.959, so whole is 417
    // and frac is 0.959.
    const double average_slots = 1152.0 / rate_khz * (kbps / 8.0);
    const auto whole = static_cast<int>(average_slots);
    const double frac = average_slots - whole;
    double slot_lag = -frac;
    if (frac == 0.0) params_.header.padding_bit = 0;

    int last_percent = 0;
    int64_t frame_number = 0;
    int count = reader_.read_block(params_.stereo, job.block);
    while (count > 0) {
        const auto total = static_cast<float>(reader_.total());
        const auto remaining = static_cast<float>(reader_.remaining());
        // Progress is the share of samples the reader has used. Abort is checked only when the
        // whole percent changes, so a stop takes effect at the next percent step.
        const auto percent = static_cast<int>((total - remaining) / total * 100.0f);
        if (percent != last_percent) {
            reporter_.progress(percent);
            last_percent = percent;
            if (abort_.load(std::memory_order_relaxed) == 1) break;
        }
        if (frac != 0.0) {
            // With frac 0.959, slot_lag starts at -0.959 and gains 0.041 per padded frame. It
            // passes -0.041 after about 23 frames; that frame is unpadded and the lag drops by
            // 0.959. The frame lengths therefore average 417.959 bytes.
            if (slot_lag > frac - 1.0) {
                slot_lag -= frac;
                params_.header.padding_bit = 0;
            } else {
                params_.header.padding_bit = 1;
                slot_lag += 1.0 - frac;
            }
        }
        // adb is the frame's available bits: its whole bytes, plus one byte when padded, times 8.
        const int adb = (whole + params_.header.padding_bit) * 8;
        if (!code_frame(job, frame_number, adb)) return false;
        // The writer only records a failed write, so it is checked after every frame to stop at
        // the first failure.
        if (job.writer.failed()) {
            fail("Could not write \"%s\".", settings_.audio_stream_path.c_str());
            return false;
        }
        ++frame_number;
        count = reader_.read_block(params_.stereo, job.block);
    }
    return true;
}

bool AudioEncoder::code_frame(JobState& job, int64_t frame_number, int adb) {
    AudioFrameParams& p = params_;
    const int stereo = p.stereo;

    // Filter bank: 36 steps of 32 samples per channel; the channels are independent, and
    // each channel's 3 x 12 rows of subband samples follow one another.
    for (int ch = 0; ch < stereo; ++ch)
        job.filter_bank.steps(ch, job.block.channel[u(ch)].data(), 36,
                              job.sb_sample[u(ch)][0][0].data());

    // One scale-factor index per subband for each part of 12 samples, for the subbands below
    // sblimit only.
    for (int ch = 0; ch < stereo; ++ch)
        for (int part = 0; part < 3; ++part)
            scale_factor_indices(job.sb_sample[u(ch)][u(part)], p.sblimit,
                                 job.scale_index[u(ch)][u(part)].data(), *kernels_);

    // Joint stereo codes the average of the two channels as well, with its own scale factors.
    if (p.actual_mode == kModeJointStereo) {
        for (int part = 0; part < 3; ++part) {
            for (int s = 0; s < 12; ++s)
                for (int sb = 0; sb < p.sblimit; ++sb)
                    job.j_sample[u(part)][u(s)][u(sb)] = (job.sb_sample[0][u(part)][u(s)][u(sb)] +
                                                          job.sb_sample[1][u(part)][u(s)][u(sb)]) *
                                                         0.5;
            scale_factor_indices(job.j_sample[u(part)], p.sblimit, job.j_scale[u(part)].data(),
                                 *kernels_);
        }
    }

    // The counter restarts for each job, so the model runs on the 10th, 20th, … frames. Every
    // other frame reuses the SMRs from the last model run, or the default profile.
    ++smr_frame_counter_;
    const bool from_model = smr_frame_counter_ % 10 == 0;
    if (!from_model) {
        for (int ch = 0; ch < stereo; ++ch) job.smr[u(ch)] = held_smr_[u(ch)];
    } else {
        for (int ch = 0; ch < stereo; ++ch) {
            if (!model_.compute(job.block.channel[u(ch)].data(), job.history[u(ch)].data(), ch,
                                kSamplingFrequencies[u(p.header.sampling_frequency)],
                                job.smr[u(ch)])) {
                reporter_.error(model_.error_text());
                return false;
            }
            if (const std::string line = model_.take_debug_line(); !line.empty())
                reporter_.debug(line);
        }
        for (int ch = 0; ch < stereo; ++ch) held_smr_[u(ch)] = job.smr[u(ch)];
    }

    // choose_scfsi may change the three scale factors to fit its sharing pattern; they are copied
    // back so that quantising and writing use the changed values.
    for (int ch = 0; ch < stereo; ++ch)
        for (int sb = 0; sb < p.sblimit; ++sb) {
            std::array<int, 3> scf = {job.scale_index[u(ch)][0][u(sb)],
                                      job.scale_index[u(ch)][1][u(sb)],
                                      job.scale_index[u(ch)][2][u(sb)]};
            job.scfsi[u(ch)][u(sb)] = choose_scfsi(scf);
            for (int part = 0; part < 3; ++part)
                job.scale_index[u(ch)][u(part)][u(sb)] = scf[u(part)];
        }

    choose_joint_stereo_bound(p, job.smr, job.scfsi, adb);
    // allocate_bits uses up bits from left; what stays unused goes on to write_frame.
    int left = adb;
    allocate_bits(p, job.smr, job.scfsi, job.allocation, left);
    quantise_frame(p, job.allocation, job.sb_sample, job.j_sample, job.scale_index, job.j_scale,
                   job.subband, *kernels_);
    write_frame(job.writer, p, job.allocation, job.scfsi, job.scale_index, job.subband, left);

    // The observer, when set, sees each frame's SMRs, allocation and leftover bits after the frame
    // is written.
    if (observer_) observer_({frame_number, from_model, p, job.smr, job.allocation, left});
    return true;
}

// The LPCM path uses no JobState, model or bit writer; the samples go straight to the file through
// stdio.
bool AudioEncoder::run_lpcm() {
    if (source_ == nullptr) {
        fail("No audio source for this job.");
        return false;
    }
    const PcmFormat format = source_->format();
    if (!source_usable(format)) return false;
    const int channels = format.channels == 1 ? 1 : 2;
    const int64_t total = total_output_samples(format, source_->length_frames(), output_rate());
    if (!start_reader(format, total)) return false;

    const std::string& path = settings_.audio_stream_path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fail("Could not create \"%s\".", path.c_str());
        return false;
    }
    // Only the source's own sample frames are written: the silence that completes the last
    // block is no part of it.
    int64_t frames_left = total / channels;
    bool ok = true;
    int last_percent = 0;
    PcmBlock block;
    std::vector<uint8_t> bytes;
    bytes.reserve(kSamplesPerFrame * kLpcmBytesPerFrame);
    // The last block is cut to frames_left, so the silence that fills out the reader's final block
    // is never written.
    while (frames_left > 0 && reader_.read_block(channels, block) > 0) {
        const auto t = static_cast<float>(reader_.total());
        const auto percent =
            static_cast<int>((t - static_cast<float>(reader_.remaining())) / t * 100.0f);
        if (percent != last_percent) {
            reporter_.progress(percent);
            last_percent = percent;
            if (abort_.load(std::memory_order_relaxed) == 1) break;
        }
        const int frames = static_cast<int>(std::min<int64_t>(frames_left, kSamplesPerFrame));
        bytes.clear();
        append_lpcm(block, frames, channels == 1, bytes);
        // A short write ends the loop; the error is reported once, after the file is closed, and
        // the file is removed.
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            ok = false;
            break;
        }
        frames_left -= frames;
    }
    if (std::fclose(file) != 0) ok = false;
    if (!ok) {
        fail("Could not write \"%s\".", path.c_str());
        remove_stream(path);
    }
    return ok;
}

}  // namespace zentrova::audio
