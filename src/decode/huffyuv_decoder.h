#pragma once

// HuffYUV ('HFYU'), the lossless capture codec: each sample is predicted from its
// neighbours and the difference is Huffman coded with the three code tables the stream's
// format bytes carry. YUY2 streams give Y'CbCr 4:2:2 pictures; RGB24 and RGB32 streams give
// RGB pictures, stored bottom row first as a DIB is.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decode/video_decoder.h"

namespace zentrova::decode {

class HuffyuvDecoder final : public VideoDecoder {
  public:
    enum class Predictor { left = 0, gradient = 1, median = 2 };
    enum class Kind { yuy2, rgb24, rgb32 };

    // One of the three code tables: the code length of each of the 256 sample differences,
    // codes handed out from the longest length to the shortest.
    class CodeTable {
      public:
        // Empty when the lengths make a usable prefix code, else why not.
        std::string build(const std::array<uint8_t, 256>& lengths);
        // The symbol at the top of `window` (the next 32 bits of the stream, first bit
        // highest) and its code length; length 0 when no code starts there.
        struct Match {
            uint8_t symbol;
            uint8_t length;
        };
        Match match(uint32_t window) const {
            const uint16_t fast = fast_[window >> (32 - kFastBits)];
            if (fast != 0) return {static_cast<uint8_t>(fast >> 8), static_cast<uint8_t>(fast)};
            return match_long(window);
        }

      private:
        static constexpr int kFastBits = 11;
        Match match_long(uint32_t window) const;
        std::vector<uint16_t> fast_;        // symbol << 8 | length, 0 for longer codes
        std::array<uint32_t, 33> first_{};  // first code of each length
        std::array<uint16_t, 33> count_{};  // codes of each length
        std::array<uint16_t, 33> start_{};  // where their symbols begin in symbols_
        std::array<uint8_t, 256> symbols_{};
    };

    // What the format bytes describe; `refusal` says why a stream cannot be decoded.
    struct Setup {
        Kind kind = Kind::yuy2;
        Predictor predictor = Predictor::left;
        bool decorrelate = false;  // RGB: green taken from blue and red
        bool interlaced = false;   // rows predicted from the row two above
        std::array<CodeTable, 3> tables;
        std::string refusal;
    };
    static Setup read_setup(std::span<const uint8_t> extra, uint16_t bit_count, uint32_t width,
                            uint32_t height);

    static bool handles(uint32_t compression);
    HuffyuvDecoder(Setup setup, uint32_t width, uint32_t height);

    std::string name() const override;
    uint64_t minimum_frame_bytes() const override { return 4; }
    uint64_t bytes_to_read(uint64_t chunk_bytes) const override;
    DecodeResult decode(std::span<const uint8_t> frame, const PictureTarget& target) override;

  private:
    DecodeResult decode_yuy2(std::span<const uint8_t> frame, const PictureTarget& target);
    DecodeResult decode_rgb(std::span<const uint8_t> frame, const PictureTarget& target);
    void predict_yuv_plane(uint8_t* p, size_t width, size_t height, size_t first_coded,
                           size_t left_run) const;

    Setup setup_;
    uint32_t width_, height_;
    std::vector<uint8_t> planes_[3];  // YUY2: Y, Cb, Cr; RGB: the rows as B, G, R, (A)
};

}  // namespace zentrova::decode
