#include "audio/pcm_block_reader.h"

#include <algorithm>
#include <cstring>

namespace zentrova::audio {

namespace {

int repetition_for(uint32_t rate) {
    switch (rate) {
        case 44100:
            return 1;
        case 22050:
            return 2;
        case 11025:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

int64_t total_output_samples(const PcmFormat& format, int64_t length_frames) {
    const int repeat = repetition_for(format.samples_per_second);
    if (length_frames <= 0 || repeat == 0) return 0;
    return length_frames * (format.channels == 1 ? 1 : 2) * repeat;
}

void PcmBlockReader::reset() {
    read_position_ = 0;
    corrupt_sample_count_ = 0;
}

void PcmBlockReader::start(PcmSource& source, const PcmFormat& format, int64_t total_samples) {
    source_ = &source;
    format_ = format;
    source_channels_ = format.channels == 1 ? 1 : 2;
    repeat_ = std::max(1, repetition_for(format.samples_per_second));
    total_ = total_samples;
    remaining_ = total_samples;
    first_read_ = true;
}

// Reads `frames` sample frames (of the kept channels) into work_; returns how many arrived.
int64_t PcmBlockReader::read_frames(int64_t frames) {
    const int bytes_per_sample = format_.bits_per_sample / 8;
    const int64_t kept_bytes = static_cast<int64_t>(source_channels_) * bytes_per_sample;
    if (format_.channels <= 2) {
        const PcmReadResult r = source_->read(read_position_, frames, work_.data(), work_.size());
        // Trust neither count alone: a frame counts only when its bytes arrived too.
        int64_t delivered = std::min(r.frames, r.bytes / kept_bytes);
        delivered = std::clamp<int64_t>(delivered, 0, frames);
        read_position_ += delivered;
        return delivered;
    }
    // More than two channels: the first two of every sample frame are coded, so the frames
    // arrive in several reads through a second buffer.
    const int64_t frame_bytes = static_cast<int64_t>(format_.channels) * bytes_per_sample;
    const int64_t per_read = static_cast<int64_t>(wide_.size()) / frame_bytes;
    int64_t done = 0;
    while (done < frames && per_read > 0) {
        const int64_t want = std::min(per_read, frames - done);
        const PcmReadResult r = source_->read(read_position_, want, wide_.data(), wide_.size());
        int64_t got = std::clamp<int64_t>(std::min(r.frames, r.bytes / frame_bytes), 0, want);
        for (int64_t f = 0; f < got; ++f)
            std::memcpy(work_.data() + (done + f) * kept_bytes, wide_.data() + f * frame_bytes,
                        static_cast<std::size_t>(kept_bytes));
        read_position_ += got;
        done += got;
        if (got < want) break;
    }
    return done;
}

int PcmBlockReader::read_block(int coded_channels, PcmBlock& block) {
    if (first_read_) {
        remaining_ = total_;
        first_read_ = false;
    }
    const int block_size = coded_channels == 2 ? 2 * kSamplesPerFrame : kSamplesPerFrame;
    const int64_t take = std::min<int64_t>(remaining_, block_size);
    const int64_t frames = take / source_channels_ / repeat_;
    const int bytes_per_sample = format_.bits_per_sample / 8;
    const int64_t frame_bytes = static_cast<int64_t>(source_channels_) * bytes_per_sample;

    if (frames > 0) {
        const int64_t delivered = read_frames(frames);
        if (delivered < frames) {
            // Missing frames become silence: 0x80 is the zero of unsigned 8-bit samples.
            std::memset(work_.data() + delivered * frame_bytes, bytes_per_sample == 1 ? 0x80 : 0,
                        static_cast<std::size_t>((frames - delivered) * frame_bytes));
            corrupt_sample_count_ += static_cast<uint64_t>(frames - delivered);
        }
    }
    remaining_ -= take;

    // Widen to 16 bits and repeat every sample frame to reach 44.1 kHz.
    const int64_t values = frames * source_channels_;
    int out = 0;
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
            for (int r = 0; r < repeat_; ++r)
                for (int c = 0; c < source_channels_; ++c)
                    interleaved_[static_cast<std::size_t>(out++)] = frame[c];
        }
    }

    int result = static_cast<int>(take);
    if (take < block_size && take != 0) {
        std::fill(interleaved_.begin() + out, interleaved_.begin() + block_size, int16_t{0});
        remaining_ = 0;
        result = block_size;
    }
    if (take == 0) return 0;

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
