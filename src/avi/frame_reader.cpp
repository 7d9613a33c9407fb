// read_frame: one stored picture turned into a packed, bottom-up DIB.
// read_audio: PCM sample frames gathered across chunks.

#include <algorithm>
#include <cstring>

#include "avi/avi_internal.h"
#include "avi/byte_order.h"

namespace zentrova::avi {

namespace {

// Fills the 40-byte BITMAPINFOHEADER of the delivered DIB: always BI_RGB with a positive height,
// since every path below leaves rows bottom-up, with the stored resolution carried over;
// clrImportant stays 0 from the memset.
void write_dib_header(uint8_t* out, const DecodePlan& plan, const BitmapInfoHeader& stored) {
    std::memset(out, 0, 40);
    le::put32(out, 40);
    le::put32(out + 4, plan.width);
    le::put32(out + 8, plan.height);  // positive: rows bottom-up
    le::put16(out + 12, 1);
    le::put16(out + 14, plan.output_bits);
    le::put32(out + 16, kBiRgb);
    // This 32-bit product cannot wrap: plan_decode refuses output larger than kMaxPictureBytes,
    // 2^30.
    le::put32(out + 20, plan.output_stride * plan.height);
    le::put32(out + 24, static_cast<uint32_t>(stored.x_pels_per_meter));
    le::put32(out + 28, static_cast<uint32_t>(stored.y_pels_per_meter));
    le::put32(out + 32, plan.palette_entries);
}

// Turns one source row into one output row; for copy the two strides match, because the bit depth
// is unchanged.
void convert_row(const DecodePlan& plan, const uint8_t* src, uint8_t* dst) {
    switch (plan.conversion) {
        case DecodePlan::Conversion::copy:
            std::memcpy(dst, src, plan.source_stride);
            break;
        case DecodePlan::Conversion::decoder:
            break;  // whole pictures, see read_frame
        case DecodePlan::Conversion::rgb565_to_rgb24:
            for (uint32_t x = 0; x < plan.width; ++x) {
                const uint16_t v = le::u16(src + 2 * x);
                // Each field is widened by repeating its top bits below it, so full scale stays
                // full: red 31 gives 31 << 3 | 31 >> 2 = 248 | 7 = 255, green 63 gives 252 | 3 =
                // 255.
                const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
                dst[3 * x + 0] = static_cast<uint8_t>(b << 3 | b >> 2);
                dst[3 * x + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
                dst[3 * x + 2] = static_cast<uint8_t>(r << 3 | r >> 2);
            }
            // The row's padding past 3 * width bytes is zeroed, as the buffer is reused between
            // frames.
            std::fill(dst + 3 * plan.width, dst + plan.output_stride, uint8_t{0});
            break;
    }
}

FrameResult frame_error(ReadStatus status, std::string message) {
    FrameResult r;
    r.status = status;
    r.message = std::move(message);
    return r;
}

}  // namespace

// Palette of `frame`: the stored table with every palette change before it applied.
bool AviFile::build_palette(Stream& s, uint32_t frame, std::vector<RgbQuad>& palette,
                            std::string& message) {
    // Counts the changes that apply to frame; the count stops at the first change past it, so the
    // list must be in frame order.
    size_t wanted = 0;
    while (wanted < s.palette_changes.size() && s.palette_changes[wanted].before_frame <= frame) {
        ++wanted;
    }
    // The cache only moves forward: wanting fewer changes than are already applied, or a failed
    // earlier read, starts again from the stored palette.
    if (!s.palette_cache_valid || wanted < s.palette_applied) {
        s.palette_cache = s.video.palette;
        s.palette_applied = 0;
        s.palette_cache_valid = true;
    }
    for (; s.palette_applied < wanted; ++s.palette_applied) {
        const PaletteChangeRef& change = s.palette_changes[s.palette_applied];
        // Four header bytes plus at most 256 four-byte entries; a longer change is read only this
        // far.
        uint8_t b[4 + 256 * 4];
        const uint32_t size = std::min<uint32_t>(change.size, sizeof b);
        if (size < 4 || !source_->read_at(change.offset, b, size)) {
            // The next call then rebuilds from the stored palette and tries this change again.
            s.palette_cache_valid = false;
            message = "a palette change before frame " + std::to_string(frame) + " cannot be read";
            return false;
        }
        // The change starts at entry b[0]; a count byte of 0 stands for 256 entries. The loop
        // stops at the table's end and at the bytes read: first 250 and count 10 in a 256-entry
        // table write only 6.
        const uint32_t first = b[0];
        const uint32_t count = b[1] == 0 ? 256 : b[1];
        for (uint32_t i = 0;
             i < count && first + i < s.palette_cache.size() && 4 + 4 * (i + 1) <= size; ++i) {
            const uint8_t* e = b + 4 + 4 * i;  // PALETTEENTRY: red, green, blue, flags
            s.palette_cache[first + i] = {e[2], e[1], e[0], 0};
        }
    }
    palette = s.palette_cache;
    return true;
}

// Checks the stream, the frame number and decodability, then sends in-order decoders down their
// own path; other formats read the frame's one chunk, checked for flags and size, and decode or
// copy it after the header and palette.
FrameResult AviFile::read_frame(int stream, uint32_t frame) {
    if (!stream_is(stream, StreamKind::video)) {
        return frame_error(ReadStatus::bad_stream,
                           "stream " + std::to_string(stream) + " is not a video stream");
    }
    Stream& s = *streams_[static_cast<size_t>(stream)];
    if (frame >= s.chunks.size()) {
        return frame_error(ReadStatus::out_of_range,
                           "frame " + std::to_string(frame) + " is past the end of the stream (" +
                               std::to_string(s.chunks.size()) + " frames)");
    }
    if (!s.video.decodable) return frame_error(ReadStatus::cannot_decode, s.decode_refusal);
    if (s.decoder && s.decoder->in_order()) {
        // Decoders fed in order get no palette and skip the chunk checks below; read_in_order
        // checks each chunk as it sends it.
        frame_buffer_.resize(40 + static_cast<size_t>(s.plan.output_stride) * s.plan.height);
        write_dib_header(frame_buffer_.data(), s.plan, s.video.header);
        return read_in_order(s, frame, frame_buffer_.data() + 40);
    }
    const ChunkRef& c = s.chunks[frame];
    const std::string label = "frame " + std::to_string(frame);
    // A repeat chunk is not refused: its offset and size are those of the frame it repeats, so it
    // decodes as that frame.
    if (c.flags & kChunkNoPicture) {
        return frame_error(ReadStatus::cannot_decode,
                           label + " has no picture data and no earlier frame to repeat");
    }
    if (c.flags & kChunkDamaged) {
        return frame_error(ReadStatus::damaged,
                           label + " is cut off by the end of the file or of its list");
    }
    const DecodePlan& plan = s.plan;
    if (c.size < plan.source_image_bytes) {
        return frame_error(ReadStatus::damaged,
                           label + " holds " + std::to_string(c.size) + " bytes; a " +
                               std::to_string(plan.width) + "x" + std::to_string(plan.height) +
                               " picture of " + std::to_string(plan.source_bits) + " bits needs " +
                               std::to_string(plan.source_image_bytes));
    }

    // The buffer holds the 40-byte header, then palette_entries four-byte entries, then the rows.
    const size_t palette_bytes = static_cast<size_t>(plan.palette_entries) * 4;
    const size_t pixel_bytes = static_cast<size_t>(plan.output_stride) * plan.height;
    frame_buffer_.resize(40 + palette_bytes + pixel_bytes);
    uint8_t* out = frame_buffer_.data();
    write_dib_header(out, plan, s.video.header);
    if (plan.palette_entries != 0) {
        std::vector<RgbQuad> palette;
        std::string why;
        if (!build_palette(s, frame, palette, why)) return frame_error(ReadStatus::read_error, why);
        for (size_t i = 0; i < palette.size() && i < plan.palette_entries; ++i) {
            uint8_t* q = out + 40 + 4 * i;
            q[0] = palette[i].blue;
            q[1] = palette[i].green;
            q[2] = palette[i].red;
            q[3] = 0;
        }
    }
    uint8_t* pixels = out + 40 + palette_bytes;
    if (plan.conversion == DecodePlan::Conversion::decoder)
        return decode_chunk(s, c, label, pixels);
    return copy_chunk(c, plan, label, pixels);
}

// Reads the chunk into scratch_, as many bytes as the decoder asks for, which may differ from its
// size, then decodes it straight into the delivered rows.
FrameResult AviFile::decode_chunk(Stream& s, const ChunkRef& c, const std::string& label,
                                  uint8_t* pixels) {
    const DecodePlan& plan = s.plan;
    const auto wanted = static_cast<size_t>(s.decoder->bytes_to_read(c.size));
    scratch_.resize(wanted);
    if (!source_->read_at(c.offset, scratch_.data(), wanted)) {
        return frame_error(ReadStatus::read_error, label + " cannot be read from the file");
    }
    const size_t row_bytes = static_cast<size_t>(plan.width) * 3;
    // Row padding past 3 * width bytes is zeroed ahead of the decode.
    if (plan.output_stride > row_bytes) {
        for (uint32_t y = 0; y < plan.height; ++y) {
            uint8_t* row = pixels + static_cast<size_t>(y) * plan.output_stride;
            std::fill(row + row_bytes, row + plan.output_stride, uint8_t{0});
        }
    }
    // Cleared first so a description left from an earlier picture is never attached; a YUV target
    // is passed only when YUV output was asked for.
    s.yuv.valid = false;
    const decode::DecodeResult decoded =
        s.decoder->decode(scratch_, {pixels, plan.output_stride, s.yuv_output ? &s.yuv : nullptr});
    if (!decoded.ok) return frame_error(ReadStatus::damaged, label + " " + decoded.message);
    FrameResult r = delivered_frame(plan);
    if (s.yuv.valid) r.yuv = &s.yuv;
    return r;
}

FrameResult AviFile::copy_chunk(const ChunkRef& c, const DecodePlan& plan, const std::string& label,
                                uint8_t* pixels) {
    const auto source_bytes = static_cast<size_t>(plan.source_image_bytes);
    // Direct only for an unconverted bottom-up picture: its stored rows already match the output
    // layout and stride, so they are read straight into place.
    const bool direct = plan.conversion == DecodePlan::Conversion::copy && !plan.top_down;
    uint8_t* src = direct ? pixels : nullptr;
    if (!direct) {
        scratch_.resize(source_bytes);
        src = scratch_.data();
    }
    if (!source_->read_at(c.offset, src, source_bytes)) {
        return frame_error(ReadStatus::read_error, label + " cannot be read from the file");
    }
    if (!direct) {
        for (uint32_t y = 0; y < plan.height; ++y) {
            // Top-down rows are flipped: with height 4, source row 0 lands in output row 3.
            const uint32_t out_row = plan.top_down ? plan.height - 1 - y : y;
            convert_row(plan, src + static_cast<size_t>(y) * plan.source_stride,
                        pixels + static_cast<size_t>(out_row) * plan.output_stride);
        }
    }
    return delivered_frame(plan);
}

// Frame n of an inter-coded stream is the nth picture the decoder hands out, chunks sent in
// file order: B-frames and packed chunks come out late, and placeholder or empty chunks add
// no picture, so counting pictures (not chunks) keeps every frame at its time. Going back
// starts over from the first chunk; the encoder reads forward.
FrameResult AviFile::read_in_order(Stream& s, uint32_t frame, uint8_t* pixels) {
    InOrderPosition& at = s.in_order;
    decode::VideoDecoder& decoder = *s.decoder;
    const DecodePlan& plan = s.plan;
    // Y'CbCr pictures are described by the decoder, which holds the last one it handed out.
    const auto delivered = [&] {
        FrameResult r = delivered_frame(plan);
        if (s.yuv.valid) r.yuv = &s.yuv;
        return r;
    };
    // The frame is already in the buffer from the last call, so nothing is sent.
    if (at.held == frame) return delivered();
    // Going back: with 10 pictures out and frame 3 wanted, the decoder restarts and chunks are
    // sent again from chunk 0.
    if (frame < at.pictures) {
        decoder.restart();
        at = InOrderPosition{};
    }
    const size_t row_bytes = static_cast<size_t>(plan.width) * 3;
    for (uint32_t y = 0; plan.output_stride > row_bytes && y < plan.height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * plan.output_stride;
        std::fill(row + row_bytes, row + plan.output_stride, uint8_t{0});
    }
    const decode::PictureTarget target{pixels, plan.output_stride, s.yuv_output ? &s.yuv : nullptr};
    // Each round first takes a picture the decoder has ready; only when none is waiting is the
    // next chunk sent; once chunks run out, finish() flushes the decoder once, and a further empty
    // round ends the loop.
    while (at.pictures <= frame) {
        if (decoder.receive(target)) {
            // held becomes the picture's number; the loop ends once the wanted frame has come out,
            // so held equals frame unless the stream ran out first.
            at.held = at.pictures++;
            continue;
        }
        if (at.next_chunk < s.chunks.size()) {
            const uint32_t number = at.next_chunk++;
            const ChunkRef& c = s.chunks[number];
            // Repeat and empty chunks add no picture and are not counted.
            if (c.flags & (kChunkRepeat | kChunkNoPicture)) continue;  // nothing to decode
            std::string failure;
            if (c.flags & kChunkDamaged) {
                failure = "is cut off by the end of the file or of its list";
            } else {
                const auto wanted = static_cast<size_t>(decoder.bytes_to_read(c.size));
                scratch_.resize(wanted);
                if (!source_->read_at(c.offset, scratch_.data(), wanted)) {
                    failure = "cannot be read from the file";
                } else {
                    const decode::DecodeResult sent = decoder.send(scratch_);
                    if (!sent.ok) failure = sent.message;
                }
            }
            if (failure.empty()) continue;
            // A chunk that fails stands for one picture: the frames after it keep their time.
            const uint32_t lost = at.pictures++;
            // Only a failure at the wanted frame is reported; earlier ones are passed over.
            if (lost == frame) {
                return frame_error(ReadStatus::damaged, "frame " + std::to_string(frame) +
                                                            " (chunk " + std::to_string(number) +
                                                            ") " + failure);
            }
            continue;
        }
        // finish() is called once; a second pass with nothing left ends the loop with held short
        // of frame.
        if (at.finished) break;
        decoder.finish();
        at.finished = true;
    }
    if (at.held < 0) {
        return frame_error(ReadStatus::cannot_decode,
                           "frame " + std::to_string(frame) + ": the stream gives no picture");
    }
    // Past the last picture the decoder gives, the last one stays on screen.
    return delivered();
}

FrameResult AviFile::delivered_frame(const DecodePlan& plan) const {
    FrameResult r;
    r.status = ReadStatus::ok;
    // The DIB points into frame_buffer_, so it stays valid only until the next read resizes or
    // rewrites that buffer.
    r.dib.bytes = std::span<const uint8_t>(frame_buffer_.data(), frame_buffer_.size());
    r.dib.width = plan.width;
    r.dib.height = plan.height;
    r.dib.bit_count = plan.output_bits;
    r.dib.compression = kBiRgb;
    r.dib.stride = plan.output_stride;
    r.dib.palette_entries = plan.palette_entries;
    return r;
}

void AviFile::set_yuv_output(int stream, bool on) {
    // Stream numbers out of range are ignored.
    if (stream >= 0 && stream < stream_count())
        streams_[static_cast<size_t>(stream)]->yuv_output = on;
}

// Returns a chunk's bytes as stored, refusing only a bad stream or index and damaged chunks.
bool AviFile::read_chunk(int stream, uint32_t index, std::vector<uint8_t>& out,
                         std::string& message) {
    if (stream < 0 || stream >= stream_count()) {
        message = "stream " + std::to_string(stream) + " does not exist";
        return false;
    }
    const Stream& s = *streams_[static_cast<size_t>(stream)];
    if (index >= s.chunks.size()) {
        message = "chunk " + std::to_string(index) + " is past the end of the stream";
        return false;
    }
    const ChunkRef& c = s.chunks[index];
    if (c.flags & kChunkDamaged) {
        message = "chunk " + std::to_string(index) + " is cut off by the end of the file";
        return false;
    }
    out.resize(c.size);
    // A zero-size chunk gives an empty vector and true without a read.
    if (c.size != 0 && !source_->read_at(c.offset, out.data(), c.size)) {
        message = "chunk " + std::to_string(index) + " cannot be read from the file";
        return false;
    }
    return true;
}

AudioReadResult AviFile::read_audio(int stream, uint64_t start_frame, uint32_t frame_count,
                                    void* buffer, size_t buffer_size) {
    AudioReadResult r;
    if (!stream_is(stream, StreamKind::audio)) {
        r.message = "stream " + std::to_string(stream) + " is not an audio stream";
        return r;
    }
    const Stream& s = *streams_[static_cast<size_t>(stream)];
    const uint32_t block = s.pcm_block_align;
    if (block == 0) {
        r.message = "stream " + std::to_string(stream) + " is not PCM audio";
        return r;
    }
    r.status = ReadStatus::ok;
    // Whole sample frames in the stream: 10000 bytes at block 4 gives 2500; trailing bytes short
    // of a frame are never read.
    const uint64_t length = s.total_bytes / block;
    // A start at or past the end, or no buffer, is not an error: status ok with 0 frames.
    if (start_frame >= length || buffer == nullptr) return r;
    // The count is bounded by the request, the room in the buffer and what is left: block 4 and a
    // 1000-byte buffer allow at most 250.
    const uint64_t frames =
        std::min<uint64_t>({frame_count, buffer_size / block, length - start_frame});
    uint64_t position = start_frame * block;
    uint64_t remaining = frames * block;
    auto* dst = static_cast<uint8_t*>(buffer);
    // The chunk holding the first byte wanted.
    auto it = std::upper_bound(s.byte_starts.begin(), s.byte_starts.end(), position);
    size_t chunk = static_cast<size_t>(it - s.byte_starts.begin()) - 1;
    size_t delivered = 0;
    while (remaining > 0 && chunk < s.chunks.size()) {
        const ChunkRef& c = s.chunks[chunk];
        const uint64_t within = position - s.byte_starts[chunk];
        // Each chunk gives what it has from within onward; later chunks start at 0, and an empty
        // chunk gives nothing and is passed.
        const uint64_t take = std::min<uint64_t>(remaining, c.size - within);
        if (take > 0 &&
            !source_->read_at(c.offset + within, dst + delivered, static_cast<size_t>(take))) {
            r.status = ReadStatus::read_error;
            r.message = "audio data of stream " + std::to_string(stream) + " cannot be read";
            // Bytes already copied stay and are counted in the result, which keeps the read_error
            // status.
            break;
        }
        delivered += static_cast<size_t>(take);
        position += take;
        remaining -= take;
        ++chunk;
    }
    // Only whole sample frames are reported; after a failed read, a partial frame at the end is
    // left out of both counts.
    r.frames = static_cast<uint32_t>(delivered / block);
    r.bytes = static_cast<size_t>(r.frames) * block;
    return r;
}

}  // namespace zentrova::avi
