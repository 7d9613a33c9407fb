// Which stored picture formats read_frame delivers, and how they become a packed DIB.

#include <cstdlib>

#include "avi/avi_internal.h"

namespace zentrova::avi {

namespace {
// Bytes per DIB row, rounded up to whole 32-bit words: width 3 at 24 bits is 72 bits, (72 + 31) /
// 32 = 3 words, 12 bytes. The product is taken in 64 bits so width * bits cannot wrap.
uint32_t row_stride(uint32_t width, uint32_t bits) {
    return static_cast<uint32_t>(((static_cast<uint64_t>(width) * bits + 31) / 32) * 4);
}
}  // namespace

void plan_decode(VideoFormat& format, DecodePlan& plan,
                 std::unique_ptr<decode::VideoDecoder>& decoder, std::string& refusal) {
    const BitmapInfoHeader& h = format.header;
    // Every output is reset first, so each early return with a refusal leaves the format
    // undecodable, with a default plan and no decoder.
    format.decodable = false;
    format.decoder_name.clear();
    decoder.reset();
    plan = DecodePlan{};
    plan.width = static_cast<uint32_t>(h.width);
    // A negative stored height only means the rows run top-down; its magnitude is the picture
    // height.
    plan.height = static_cast<uint32_t>(std::abs(h.height));
    plan.top_down = h.height < 0;
    plan.source_bits = h.bit_count;
    plan.output_bits = h.bit_count;

    const auto& m = format.masks;
    if (h.compression == kBiRgb) {
        switch (h.bit_count) {
            case 1:
            case 4:
            case 8:
            case 16:
            case 24:
            case 32:
                // These depths are delivered as stored under the default copy conversion.
                break;
            default:
                refusal = "uncompressed pictures of " + std::to_string(h.bit_count) +
                          " bits per pixel are not supported";
                return;
        }
    } else if (h.compression == kBiBitfields) {
        const bool rgb555 = m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F;
        const bool rgb565 = m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F;
        const bool rgb888 = m[0] == 0x00FF0000 && m[1] == 0x0000FF00 && m[2] == 0x000000FF;
        if (h.bit_count == 16 && rgb565) {
            // 5-6-5 has no plain DIB form; widen it to 24 bits without loss.
            plan.conversion = DecodePlan::Conversion::rgb565_to_rgb24;
            plan.output_bits = 24;
        } else if (!((h.bit_count == 16 && rgb555) || (h.bit_count == 32 && rgb888))) {
            refusal = "bit-field pictures with these colour masks are not supported";
            return;
        }
    } else {
        // Coded pictures (and YUV ones, stored top row first whatever the sign of the
        // height): a decoder makes 24-bit pictures of them.
        decode::DecoderChoice choice = decode::choose_video_decoder(
            {h.compression, plan.width, plan.height, h.bit_count, format.extra});
        if (!choice.decoder) {
            refusal = choice.refusal;
            return;
        }
        // The decoder's 24-bit output is what gets allocated, so its size is the one held to the
        // limit.
        const uint64_t output_bytes =
            static_cast<uint64_t>(row_stride(plan.width, 24)) * plan.height;
        if (output_bytes > limits::kMaxPictureBytes) {
            refusal = "the picture is too large (" + std::to_string(plan.width) + "x" +
                      std::to_string(plan.height) + ")";
            return;
        }
        plan.conversion = DecodePlan::Conversion::decoder;
        // The decoder writes the delivered rows itself, so no row flip is planned whatever the
        // sign of the stored height.
        plan.top_down = false;
        plan.output_bits = 24;
        plan.output_stride = row_stride(plan.width, 24);
        // read_frame refuses a smaller chunk as damaged, except for decoders fed in order, which
        // take another path before that check.
        plan.source_image_bytes = choice.decoder->minimum_frame_bytes();
        decoder = std::move(choice.decoder);
        format.decoder_name = decoder->name();
        format.decodable = true;
        return;
    }
    plan.source_stride = row_stride(plan.width, plan.source_bits);
    plan.output_stride = row_stride(plan.width, plan.output_bits);
    plan.source_image_bytes = static_cast<uint64_t>(plan.source_stride) * plan.height;
    const uint64_t output_bytes = static_cast<uint64_t>(plan.output_stride) * plan.height;
    if (plan.source_image_bytes > limits::kMaxPictureBytes ||
        output_bytes > limits::kMaxPictureBytes) {
        refusal = "the picture is too large (" + std::to_string(plan.width) + "x" +
                  std::to_string(plan.height) + ")";
        return;
    }
    // Only 1, 4 and 8-bit output gets a palette, of 2, 16 or 256 entries; 5-6-5 pictures become 24
    // bits and so carry none.
    plan.palette_entries = plan.output_bits <= 8 ? (1u << plan.output_bits) : 0;
    format.decodable = true;
}

}  // namespace zentrova::avi
