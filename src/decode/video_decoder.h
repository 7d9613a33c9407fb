#pragma once

// Source decoders behind the AVI reader. A video stream whose pictures are not plain DIBs
// gets one decoder, chosen by its compression code; the decoder turns each stored frame into
// a packed 24-bit (blue, green, red) picture with rows bottom-up, the form the frame input
// already takes.
//
//   DecoderChoice choice = choose_video_decoder({compression, width, height, bit_count});
//   if (!choice.decoder) refuse(choice.refusal);       // "pictures coded as 'XVID' need ..."
//   DecodeResult r = choice.decoder->decode(chunk_bytes, {pixels, stride});
//
// Decoders of inter-coded pictures (MPEG-4 ASP, H.264) say so with in_order(): every chunk
// goes to send() in file order and the pictures come back from receive() in display order,
// possibly later than their chunk (B-frames, packed bitstreams). finish() lets the held
// pictures out at the end; restart() starts over from the first chunk.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zentrova::decode {

// A compression code as stored in the file: the first character is the lowest byte.
constexpr uint32_t code_of(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// What the stream's format header says about its pictures.
struct VideoCoding {
    uint32_t compression = 0;  // biCompression
    uint32_t width = 0;
    uint32_t height = 0;  // always positive; YUV layouts are stored top row first
    uint16_t bit_count = 0;
    // The format's extra bytes, after the 40-byte BITMAPINFOHEADER (a codec's own setup:
    // HuffYUV's code tables, say); empty when the format holds none.
    std::span<const uint8_t> extra;
};

// A decoded picture as Y'CbCr planes, top row first, valid until the decoder's next decode
// and while the frame bytes it was decoded from are (planar frames are described in place). Chroma
// is 1 << chroma_shift_x times narrower and 1 << chroma_shift_y times shorter than luma; grey
// pictures have no chroma planes.
struct YuvPicture {
    bool valid = false;
    uint32_t width = 0, height = 0;
    int chroma_shift_x = 1, chroma_shift_y = 1;
    bool full_range = false;      // 0..255 (JPEG) rather than studio 16..235 / 16..240
    bool chroma_centred = false;  // chroma between luma columns (JPEG), else on even ones
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    size_t strides[3] = {0, 0, 0};
};

// A studio-range picture in three tightly packed planes held by the decoder: luma rows of
// `width` samples, chroma rows of width >> shift_x.
YuvPicture planar_yuv_picture(uint32_t width, uint32_t height, int shift_x, int shift_y,
                              const std::vector<uint8_t> (&planes)[3]);

// Where a decoded picture goes: width x height pixels of 3 bytes (B, G, R), the first row
// in memory is the bottom row of the picture, rows `stride` bytes apart. The bytes past
// 3 * width in each row are left alone. When `yuv` is set, a decoder whose pictures are
// Y'CbCr may describe the picture there instead (yuv->valid) and leave the pixels alone.
struct PictureTarget {
    uint8_t* pixels = nullptr;
    size_t stride = 0;
    YuvPicture* yuv = nullptr;
};

struct DecodeResult {
    bool ok = false;
    std::string message;  // why, when not ok (no frame number: the caller adds it)
    static DecodeResult success() { return {true, {}}; }
    static DecodeResult failure(std::string why) { return {false, std::move(why)}; }
};

class VideoDecoder {
  public:
    virtual ~VideoDecoder() = default;
    // Shown by probe: "raw YUV 4:2:2 'YUY2'", "Motion-JPEG (libjpeg-turbo)".
    virtual std::string name() const = 0;
    // A frame shorter than this cannot hold a picture.
    virtual uint64_t minimum_frame_bytes() const = 0;
    // How many bytes of a chunk of `chunk_bytes` the decoder wants to see.
    virtual uint64_t bytes_to_read(uint64_t chunk_bytes) const = 0;
    // Decodes one stored frame into `target` (width x height of the coding it was made for).
    // Damaged data gives a message, never a crash; the target may then hold part of a picture.
    virtual DecodeResult decode(std::span<const uint8_t> frame, const PictureTarget& target) = 0;

    // Inter-coded streams: chunks in order through send(), pictures out through receive().
    virtual bool in_order() const { return false; }
    virtual DecodeResult send(std::span<const uint8_t> /*chunk*/) {
        return DecodeResult::failure("cannot be decoded in order");
    }
    // Writes the next picture in display order into `target`; false when none is ready.
    virtual bool receive(const PictureTarget& /*target*/) { return false; }
    // No more chunks: the pictures the decoder still holds become ready.
    virtual void finish() {}
    virtual void restart() {}
};

struct DecoderChoice {
    std::unique_ptr<VideoDecoder> decoder;
    std::string refusal;  // why there is none
};

DecoderChoice choose_video_decoder(const VideoCoding& coding);

}  // namespace zentrova::decode
