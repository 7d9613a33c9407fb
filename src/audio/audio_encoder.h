#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "audio/audio_bit_writer.h"
#include "audio/audio_kernels.h"
#include "audio/layer2_types.h"
#include "audio/pcm_block_reader.h"
#include "audio/pcm_source.h"
#include "audio/psychoacoustic_model.h"
#include "common/encoding_settings.h"
#include "common/engine.h"
#include "common/reporter.h"

namespace zentrova::audio {

// Masking profile (SMR in dB per subband) used until the model has run for the first time.
inline constexpr std::array<double, 32> kDefaultSmrProfile = {
    30, 17,  16,  10,  3,   12,  8,   2.5, 5,   5,   6,   6,   5,   6,    10,   6,
    -4, -10, -21, -30, -42, -55, -68, -75, -75, -75, -75, -75, -91, -107, -110, -108};

// What the encoder decided for one frame, for inspection by tests and tools.
struct AudioFrameTrace {
    int64_t frame_number;  // within the job, from 0
    bool smr_from_model;   // false: the held SMRs were reused
    const AudioFrameParams& params;
    const SmrRows& smr;
    const AllocationRows& allocation;
    int stuffing_bits;
};

// The audio worker's engine: the source's PCM to an MPEG-1 Layer II stream in the file named
// by EncodingSettings::audio_stream_path, at 48 kHz for DVD targets and 44.1 kHz for the
// others; or, for a DVD with LPCM audio, to the raw 48 kHz LPCM samples the multiplexer
// packs (common/audio_output.h). One instance lives as long as the program: the SMR history
// carries over from one job to the next.
class AudioEncoder final : public Engine {
  public:
    AudioEncoder(const EncodingSettings& settings, Reporter& reporter, const AbortFlag& abort);
    ~AudioEncoder() override;

    // The source of the next job; it must stay alive until run() returns.
    void set_source(PcmSource* source) { source_ = source; }
    void set_frame_observer(std::function<void(const AudioFrameTrace&)> observer) {
        observer_ = std::move(observer);
    }
    // The kernel set of the following jobs, for every kernel the encoder calls (the selected
    // one by default); every set gives the same stream.
    void set_kernels(const AudioKernels& kernels) {
        kernels_ = &kernels;
        model_.set_kernels(kernels);
    }

    // Checks the bit rate for the layer and resets the reader.
    bool prepare() override;
    // Codes the whole source; true at the end of input or on abort, false after a reported
    // failure.
    bool run() override;
    // Logs the number of sample frames that had to be replaced by silence, if any.
    void stop() override;

    uint64_t corrupt_sample_count() const { return reader_.corrupt_sample_count(); }
    int64_t smr_frame_counter() const { return smr_frame_counter_; }
    const SmrRows& held_smr() const { return held_smr_; }

  private:
    struct JobState;

    bool lpcm() const;
    uint32_t output_rate() const;
    // Reports why a source format cannot be coded.
    bool source_usable(const PcmFormat& format);
    bool start_reader(const PcmFormat& format, int64_t total_samples);
    bool set_up(JobState& job);
    bool run_lpcm();
    bool encode_frames(JobState& job);
    bool code_frame(JobState& job, int64_t frame_number, int adb);
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const EncodingSettings& settings_;
    Reporter& reporter_;
    const AbortFlag& abort_;
    PcmSource* source_ = nullptr;
    std::function<void(const AudioFrameTrace&)> observer_;
    const AudioKernels* kernels_ = &selected_audio_kernels();

    PcmBlockReader reader_;
    PsychoacousticModel model_;
    AudioFrameParams params_;

    // Held between the frames of one job; reset at every job start.
    int64_t smr_frame_counter_ = 0;
    SmrRows held_smr_;
};

}  // namespace zentrova::audio
