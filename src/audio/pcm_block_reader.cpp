/*
 * Turns a PcmSource's little-endian PCM into PcmBlocks of 16-bit samples at the output rate.
 * start() picks one of two paths. On the direct path, for 8- and 16-bit sources needing no rate
 * change or only sample repetition, read_block() reads and widens the samples itself. On the
 * general path, convert_next_chunk() passes 16-bit chunks through the Resampler, when one is set
 * up, into pending_, and converted_frames() cuts them into blocks. Both paths end in
 * finish_block(); every source read goes through read_frames() and the shared cursor
 * read_position_, and start() must come before read_block().
 */
#include "audio/pcm_block_reader.h"

#include <algorithm>
#include <cstring>

#include "audio/resampler.h"

namespace zentrova::audio {

namespace {

// Sample repetition that brings a rate to the output rate without the converter: none at
// the output rate itself, and the described 2 and 4 times from 22.05 and 11.025 kHz to
// 44.1 kHz. 0 when the converter is needed.
int repetition_for(uint32_t rate, uint32_t output_rate) {
    // Equal rates need no change (1); otherwise only 44.1 kHz output has factors, so 22050 to
    // 48000 Hz returns 0 and needs the converter.
    if (rate == output_rate) return 1;
    if (output_rate != 44100) return 0;
    if (rate == 22050) return 2;
    if (rate == 11025) return 4;
    return 0;
}

// 24-bit samples always take the general path, even at the output rate.
bool takes_direct_path(const PcmFormat& format, uint32_t output_rate) {
    return (format.bits_per_sample == 8 || format.bits_per_sample == 16) &&
           repetition_for(format.samples_per_second, output_rate) > 0;
}

// Output sample frames for a converted source, to the nearest frame.
int64_t converted_length(int64_t frames, uint32_t input_rate, uint32_t output_rate) {
    // Adding half the input rate rounds: 1000 frames from 32000 to 44100 Hz give (44,100,000 +
    // 16,000) / 32000 = 1378.
    return (frames * output_rate + input_rate / 2) / input_rate;
}

int16_t sample_at(const uint8_t* p, int bytes_per_sample) {
    switch (bytes_per_sample) {
        case 1:
            // Unsigned 8-bit samples centred on 128: 0 becomes -32768, 128 becomes 0, 255 becomes
            // 32512.
            return static_cast<int16_t>((static_cast<int>(p[0]) - 128) * 256);
        case 2:
            return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        default: {
            // 24 bits, rounded to the nearest 16-bit value.
            const auto raw = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
            // Shifting the 24-bit value to the top and back sign-extends it.
            const int32_t v = static_cast<int32_t>(raw << 8) >> 8;
            // Adding 128 before dropping eight bits rounds; the largest positive input would round
            // to 32768, hence the cap.
            return static_cast<int16_t>(std::min((v + 128) >> 8, 32767));
        }
    }
}

}  // namespace

int64_t total_output_samples(const PcmFormat& format, int64_t length_frames, uint32_t output_rate) {
    const uint32_t rate = format.samples_per_second;
    // Empty, negative or unsupported input counts as nothing; more than two channels count as two,
    // since only the first two are kept.
    if (length_frames <= 0 || !source_rate_supported(rate)) return 0;
    const int channels = format.channels == 1 ? 1 : 2;
    const int repeat = repetition_for(rate, output_rate);
    // 1000 stereo frames at 22050 Hz give 1000 * 2 * 2 = 4000 samples.
    if (repeat > 0) return length_frames * channels * repeat;
    return converted_length(length_frames, rate, output_rate) * channels;
}

PcmBlockReader::PcmBlockReader() = default;
PcmBlockReader::~PcmBlockReader() = default;

void PcmBlockReader::reset() {
    // Only the cursor and the count; start() sets up everything else again.
    read_position_ = 0;
    corrupt_sample_count_ = 0;
}

// Clears all state of a previous job, converter and pending samples included, so one reader can
// serve jobs in turn.
bool PcmBlockReader::start(PcmSource& source, const PcmFormat& format, int64_t total_samples,
                           uint32_t output_rate) {
    source_ = &source;
    format_ = format;
    source_channels_ = format.channels == 1 ? 1 : 2;
    general_ = !takes_direct_path(format, output_rate);
    repeat_ = general_ ? 1 : repetition_for(format.samples_per_second, output_rate);
    total_ = total_samples;
    remaining_ = total_samples;
    first_read_ = true;
    resampler_.reset();
    pending_.clear();
    pending_start_ = 0;
    input_finished_ = false;
    error_.clear();
    // A converter is needed only for a rate change; 24-bit samples at the output rate pass
    // straight through pending_.
    if (general_ && format.samples_per_second != output_rate) {
        resampler_ =
            std::make_unique<Resampler>(format.samples_per_second, output_rate, source_channels_);
        if (!resampler_->ok()) {
            error_ = resampler_->error();
            resampler_.reset();
            return false;
        }
    }
    return true;
}

void PcmBlockReader::convert_next_chunk() {
    const int64_t length = source_->length_frames();
    // Once the source is exhausted the converter flushes what it holds, and input_finished_ stops
    // converted_frames() asking for more.
    if (read_position_ >= length) {
        if (resampler_) resampler_->finish(pending_);
        input_finished_ = true;
        return;
    }
    const int bytes_per_sample = format_.bits_per_sample / 8;
    const int64_t kept_bytes = static_cast<int64_t>(source_channels_) * bytes_per_sample;
    // A chunk is as many frames as fit in work_: 4608 bytes hold 1152 stereo 16-bit frames or 768
    // stereo 24-bit ones.
    const int64_t want =
        std::min(length - read_position_, static_cast<int64_t>(work_.size()) / kept_bytes);
    const int64_t delivered = read_frames(want);
    if (delivered < want) {
        // Missing frames become silence and keep their place in time.
        corrupt_sample_count_ += static_cast<uint64_t>(want - delivered);
        // read_frames() advanced only past delivered frames; moving past the gap stops the next
        // chunk rereading it.
        read_position_ += want - delivered;
    }
    const auto values = static_cast<std::size_t>(want * source_channels_);
    // Zero-filling the whole chunk makes the undelivered tail silence of full length for the push
    // below.
    chunk_.assign(values, 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(delivered * source_channels_); ++i)
        chunk_[i] = sample_at(work_.data() + i * static_cast<std::size_t>(bytes_per_sample),
                              bytes_per_sample);
    if (resampler_) {
        resampler_->push(chunk_.data(), static_cast<std::size_t>(want), pending_);
        if (!resampler_->ok()) {
            error_ = resampler_->error();
            // A converter failure ends input, so converted_frames() stops looping and pads with
            // silence; error() keeps the reason.
            input_finished_ = true;
        }
    } else {
        pending_.insert(pending_.end(), chunk_.begin(), chunk_.end());
    }
}

int64_t PcmBlockReader::converted_frames(int64_t frames) {
    const auto wanted = static_cast<std::size_t>(frames * source_channels_);
    while (pending_.size() - pending_start_ < wanted && !input_finished_) convert_next_chunk();
    const std::size_t have = std::min(wanted, pending_.size() - pending_start_);
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(pending_start_);
    std::copy(first, first + static_cast<std::ptrdiff_t>(have), interleaved_.begin());
    // The converter's output may fall a frame short of the rounded length: silence.
    std::fill(interleaved_.begin() + static_cast<std::ptrdiff_t>(have),
              interleaved_.begin() + static_cast<std::ptrdiff_t>(wanted), int16_t{0});
    pending_start_ += have;
    // The consumed front is erased only after 65536 samples pile up, not on every call.
    if (pending_start_ >= 65536) {
        pending_.erase(pending_.begin(),
                       pending_.begin() + static_cast<std::ptrdiff_t>(pending_start_));
        pending_start_ = 0;
    }
    // Always the requested count, any shortfall having become silence.
    return frames;
}

// Reads `frames` sample frames (of the kept channels) into work_; returns how many arrived.
int64_t PcmBlockReader::read_frames(int64_t frames) {
    const int bytes_per_sample = format_.bits_per_sample / 8;
    const int64_t kept_bytes = static_cast<int64_t>(source_channels_) * bytes_per_sample;
    if (format_.channels <= 2) {
        const PcmReadResult r = source_->read(read_position_, frames, work_.data(), work_.size());
        // Trust neither count alone: a frame counts only when its bytes arrived too.
        int64_t delivered = std::min(r.frames, r.bytes / kept_bytes);
        // 100 frames reported with 396 bytes of stereo 16-bit data count as 99; the clamp drops
        // negative or excess counts.
        delivered = std::clamp<int64_t>(delivered, 0, frames);
        read_position_ += delivered;
        return delivered;
    }
    // More than two channels: the first two of every sample frame are coded, so the frames
    // arrive in several reads through a second buffer.
    const int64_t frame_bytes = static_cast<int64_t>(format_.channels) * bytes_per_sample;
    // Six 16-bit channels make 12-byte frames, 384 per read; a frame wider than wide_ allows no
    // read and 0 is returned.
    const int64_t per_read = static_cast<int64_t>(wide_.size()) / frame_bytes;
    int64_t done = 0;
    while (done < frames && per_read > 0) {
        const int64_t want = std::min(per_read, frames - done);
        const PcmReadResult r = source_->read(read_position_, want, wide_.data(), wide_.size());
        int64_t got = std::clamp<int64_t>(std::min(r.frames, r.bytes / frame_bytes), 0, want);
        // Only the first kept_bytes of each frame, the first two channels, are packed after the
        // frames already done.
        for (int64_t f = 0; f < got; ++f)
            std::memcpy(work_.data() + (done + f) * kept_bytes, wide_.data() + f * frame_bytes,
                        static_cast<std::size_t>(kept_bytes));
        read_position_ += got;
        done += got;
        // A short read ends the loop; the caller treats the rest as missing.
        if (got < want) break;
    }
    return done;
}

int PcmBlockReader::read_block(int coded_channels, PcmBlock& block) {
    // The first block of a job restores remaining_ from the total.
    if (first_read_) {
        remaining_ = total_;
        first_read_ = false;
    }
    // Two coded channels take 2304 samples (1152 stereo frames) per block, one channel 1152.
    const int block_size = coded_channels == 2 ? 2 * kSamplesPerFrame : kSamplesPerFrame;
    const int64_t take = std::min<int64_t>(remaining_, block_size);
    int out = 0;
    if (general_) {
        out = static_cast<int>(converted_frames(take / source_channels_) * source_channels_);
        remaining_ -= take;
        return finish_block(take, out, block_size, coded_channels, block);
    }
    // At 22050 Hz stereo with two coded channels, 2304 / 2 / 2 = 576 source frames, each repeated
    // twice; at most 4608 bytes, work_'s size.
    const int64_t frames = take / source_channels_ / repeat_;
    const int bytes_per_sample = format_.bits_per_sample / 8;
    const int64_t frame_bytes = static_cast<int64_t>(source_channels_) * bytes_per_sample;

    if (frames > 0) {
        const int64_t delivered = read_frames(frames);
        if (delivered < frames) {
            // Missing frames become silence: 0x80 is the zero of unsigned 8-bit samples.
            std::memset(work_.data() + delivered * frame_bytes, bytes_per_sample == 1 ? 0x80 : 0,
                        static_cast<std::size_t>((frames - delivered) * frame_bytes));
            // Counted in sample frames.
            corrupt_sample_count_ += static_cast<uint64_t>(frames - delivered);
        }
    }
    remaining_ -= take;

    // Widen to 16 bits and repeat every sample frame to reach 44.1 kHz.
    const int64_t values = frames * source_channels_;
    // 16-bit samples at the output rate need no repetition, so one flat loop decodes them.
    if (bytes_per_sample == 2 && repeat_ == 1) {
        for (int64_t i = 0; i < values; ++i) {
            const uint8_t* p = work_.data() + 2 * i;
            interleaved_[static_cast<std::size_t>(i)] =
                static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        }
        out = static_cast<int>(values);
    } else {
        for (int64_t f = 0; f < frames; ++f) {
            int16_t frame[2] = {0, 0};
            for (int c = 0; c < source_channels_; ++c) {
                const auto i = static_cast<std::size_t>(f * source_channels_ + c);
                if (bytes_per_sample == 1) {
                    frame[c] = static_cast<int16_t>((static_cast<int>(work_[i]) - 128) * 256);
                } else {
                    frame[c] = static_cast<int16_t>(
                        static_cast<uint16_t>(work_[2 * i] | (work_[2 * i + 1] << 8)));
                }
            }
            // Each widened frame is written repeat_ times in a row, so out ends at frames *
            // channels * repeat_.
            for (int r = 0; r < repeat_; ++r)
                for (int c = 0; c < source_channels_; ++c)
                    interleaved_[static_cast<std::size_t>(out++)] = frame[c];
        }
    }

    return finish_block(take, out, block_size, coded_channels, block);
}

int PcmBlockReader::finish_block(int64_t take, int out, int block_size, int coded_channels,
                                 PcmBlock& block) {
    int result = static_cast<int>(take);
    // A partial last block is padded from out to block_size and reported as full; take equalled
    // remaining_, so remaining_ is already zero.
    if (take < block_size && take != 0) {
        std::fill(interleaved_.begin() + out, interleaved_.begin() + block_size, int16_t{0});
        remaining_ = 0;
        result = block_size;
    }
    // At the end of the stream the block is left untouched.
    if (take == 0) return 0;

    // Stereo coded as stereo is de-interleaved; otherwise channel 0 gets the first 1152 samples
    // and channel 1 silence.
    if (coded_channels == 2 && source_channels_ == 2) {
        for (int i = 0; i < kSamplesPerFrame; ++i) {
            block.channel[0][static_cast<std::size_t>(i)] =
                interleaved_[static_cast<std::size_t>(2 * i)];
            block.channel[1][static_cast<std::size_t>(i)] =
                interleaved_[static_cast<std::size_t>(2 * i + 1)];
        }
    } else {
        std::copy_n(interleaved_.begin(), kSamplesPerFrame, block.channel[0].begin());
        block.channel[1].fill(0);
    }
    return result;
}

}  // namespace zentrova::audio
