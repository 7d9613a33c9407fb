/*
 * Picks a source decoder for a video stream and wraps decoder-held planes as a YuvPicture.
 * choose_video_decoder tests the compression code against each kind of decoder in a fixed order,
 * and the first match wins. A choice without a decoder carries a refusal instead: for a picture of
 * zero size, a DV size or HuffYUV setup the decoder rejects, or a code that nothing matches.
 */
#include "decode/video_decoder.h"

#include "common/fourcc_text.h"
#include "decode/dv_decoder.h"
#include "decode/h264_decoder.h"
#include "decode/huffyuv_decoder.h"
#include "decode/mjpeg_decoder.h"
#include "decode/mpeg4_decoder.h"
#include "decode/raw_yuv_decoder.h"

namespace zentrova::decode {

DecoderChoice choose_video_decoder(const VideoCoding& coding) {
    DecoderChoice choice;
    if (coding.width == 0 || coding.height == 0) {
        choice.refusal = "the picture has no size";
        return choice;
    }
    // Raw YUV layouts are tested first, so a code that yuv_layout_of names never reaches the other
    // decoders.
    if (const auto layout = yuv_layout_of(coding.compression)) {
        choice.decoder = std::make_unique<RawYuvDecoder>(*layout, coding.compression, coding.width,
                                                         coding.height);
    } else if (MjpegDecoder::handles(coding.compression)) {
        choice.decoder =
            std::make_unique<MjpegDecoder>(coding.compression, coding.width, coding.height);
    } else if (DvDecoder::handles(coding.compression)) {
        // A DV code can still end in a refusal; the choice then holds that text and no decoder.
        choice.refusal = DvDecoder::size_refusal(coding.width, coding.height);
        if (choice.refusal.empty())
            choice.decoder =
                std::make_unique<DvDecoder>(coding.compression, coding.width, coding.height);
    } else if (Mpeg4Decoder::handles(coding.compression)) {
        choice.decoder =
            std::make_unique<Mpeg4Decoder>(coding.compression, coding.width, coding.height);
    } else if (H264Decoder::handles(coding.compression)) {
        choice.decoder =
            std::make_unique<H264Decoder>(coding.compression, coding.width, coding.height);
    } else if (HuffyuvDecoder::handles(coding.compression)) {
        // The setup comes from the format's extra bytes and bit_count, and it is moved into the
        // decoder only when it carries no refusal.
        HuffyuvDecoder::Setup setup =
            HuffyuvDecoder::read_setup(coding.extra, coding.bit_count, coding.width, coding.height);
        choice.refusal = setup.refusal;
        if (choice.refusal.empty())
            choice.decoder =
                std::make_unique<HuffyuvDecoder>(std::move(setup), coding.width, coding.height);
    } else {
        choice.refusal = "pictures coded as " + fourcc_printable(coding.compression) +
                         " need a decompressor this program does not have";
    }
    return choice;
}

YuvPicture planar_yuv_picture(uint32_t width, uint32_t height, int shift_x, int shift_y,
                              const std::vector<uint8_t> (&planes)[3]) {
    YuvPicture out;
    out.valid = true;
    out.width = width;
    out.height = height;
    out.chroma_shift_x = shift_x;
    out.chroma_shift_y = shift_y;
    for (int c = 0; c < 3; ++c) out.planes[c] = planes[c].data();
    out.strides[0] = width;
    // Assumes tightly packed planes; full_range and chroma_centred keep their defaults, meaning
    // studio range with chroma on even columns.
    out.strides[1] = out.strides[2] = width >> shift_x;
    return out;
}

}  // namespace zentrova::decode
