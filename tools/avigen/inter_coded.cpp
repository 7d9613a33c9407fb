/*
 * Encodes whole test clips with Xvid for MPEG-4 codes or OpenH264 for H.264 codes, and hands out
 * one encoded chunk per frame. Both encoders take the i420_frame pictures in order, since each
 * inter-coded chunk can depend on earlier pictures. inter_coded_chunk keeps a single encoded clip
 * in function-local statics keyed by key_of, and re-encodes the whole clip whenever a description
 * with a different key arrives.
 */
#include "avigen/inter_coded.h"

#include <wels/codec_api.h>
#include <xvid.h>

#include <cstring>
#include <string>

#include "avigen/coded_frames.h"

namespace avigen {

namespace {

using Chunks = std::vector<std::vector<uint8_t>>;

// Each call initializes Xvid, creates an encoder from the description and encodes the frames in
// order; with B-frames the encoder returns pictures later than they went in.
Chunks xvid_clip(const AviDesc& desc) {
    const VideoDesc& v = desc.video;
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    xvid_enc_create_t create{};
    create.version = XVID_VERSION;
    create.width = static_cast<int>(v.width);
    create.height = static_cast<int>(v.height);
    create.fbase = static_cast<int>(v.rate);
    create.fincr = static_cast<int>(v.scale);
    create.max_bframes = static_cast<int>(v.b_frames);
    create.bquant_ratio = 150;
    create.bquant_offset = 100;
    // A key frame comes at least every 12 frames.
    create.max_key_interval = 12;
    create.global = v.packed ? XVID_GLOBAL_PACKED : 0;
    Chunks out;
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) != 0) return out;
    // Leaves room for far more than one I420 picture, which is 1.5 bytes per pixel.
    std::vector<uint8_t> buffer(static_cast<size_t>(v.width) * v.height * 4 + 4096);
    // Eight extra iterations with no input, after the last frame, drain the pictures the encoder
    // still holds for B-frame reordering.
    for (uint32_t n = 0; n < v.frames + 8; ++n) {
        std::vector<uint8_t> picture = n < v.frames ? i420_frame(desc, n) : std::vector<uint8_t>{};
        xvid_enc_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.vop_flags = XVID_VOP_HALFPEL | XVID_VOP_INTER4V;
        frame.quant = v.quantiser;
        if (picture.empty()) {
            frame.input.csp = XVID_CSP_NULL;  // no more input: flush the held pictures
        } else {
            frame.input.csp = XVID_CSP_I420;
            frame.input.plane[0] = picture.data();
            frame.input.stride[0] = static_cast<int>(v.width);
        }
        frame.bitstream = buffer.data();
        frame.length = static_cast<int>(buffer.size());
        const int bytes = xvid_encore(create.handle, XVID_ENC_ENCODE, &frame, nullptr);
        // A negative result ends the clip; zero means the encoder took the picture but emitted
        // nothing yet, so no chunk is added.
        if (bytes < 0) break;
        if (bytes > 0) out.emplace_back(buffer.begin(), buffer.begin() + bytes);
    }
    xvid_encore(create.handle, XVID_ENC_DESTROY, nullptr, nullptr);
    // Packed mode may end with one placeholder more than there are frames.
    if (out.size() > v.frames) out.resize(v.frames);
    return out;
}

// Rate control is off and a fixed QP is used, so the chunk sizes depend only on the quantiser and
// the pictures.
Chunks openh264_clip(const AviDesc& desc) {
    const VideoDesc& v = desc.video;
    Chunks out;
    ISVCEncoder* encoder = nullptr;
    if (WelsCreateSVCEncoder(&encoder) != 0 || encoder == nullptr) return out;
    SEncParamExt p{};
    encoder->GetDefaultParams(&p);
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = static_cast<int>(v.width);
    p.iPicHeight = static_cast<int>(v.height);
    p.fMaxFrameRate = static_cast<float>(v.rate) / static_cast<float>(v.scale);
    p.iRCMode = RC_OFF_MODE;
    // With frame skipping off, every successfully encoded input yields one entry in out, even if
    // it holds no layers.
    p.bEnableFrameSkip = false;
    p.uiIntraPeriod = 12;
    p.iSpatialLayerNum = 1;
    p.sSpatialLayers[0].iVideoWidth = p.iPicWidth;
    p.sSpatialLayers[0].iVideoHeight = p.iPicHeight;
    p.sSpatialLayers[0].fFrameRate = p.fMaxFrameRate;
    p.sSpatialLayers[0].iDLayerQp = static_cast<int>(v.quantiser) * 5 + 4;  // 4 -> QP 24
    p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = 20000000;
    int quiet = WELS_LOG_QUIET;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    if (encoder->InitializeExt(&p) != 0) {
        WelsDestroySVCEncoder(encoder);
        return out;
    }
    for (uint32_t n = 0; n < v.frames; ++n) {
        std::vector<uint8_t> picture = i420_frame(desc, n);
        SSourcePicture source{};
        source.iColorFormat = videoFormatI420;
        source.iPicWidth = p.iPicWidth;
        source.iPicHeight = p.iPicHeight;
        source.iStride[0] = p.iPicWidth;
        // Chroma pointers follow the I420 layout: for 352x240, Cb starts at 84480 and Cr at 84480
        // + 176 * 120 = 105600.
        source.iStride[1] = source.iStride[2] = p.iPicWidth / 2;
        source.pData[0] = picture.data();
        source.pData[1] = picture.data() + static_cast<size_t>(v.width) * v.height;
        source.pData[2] = source.pData[1] + static_cast<size_t>(v.width / 2) * (v.height / 2);
        // The timestamp is in milliseconds: frame 30 at 30000/1001 gives 30 * 1000 * 1001 / 30000
        // = 1001.
        source.uiTimeStamp = static_cast<long long>(n) * 1000 * v.scale / v.rate;
        SFrameBSInfo info{};
        if (encoder->EncodeFrame(&source, &info) != cmResultSuccess) break;
        std::vector<uint8_t> chunk;
        // A layer's NAL units lie back to back in its pBsBuf, so their summed lengths give the
        // span to copy; all layers of one picture go into a single chunk.
        for (int layer = 0; layer < info.iLayerNum; ++layer) {
            const SLayerBSInfo& l = info.sLayerInfo[layer];
            size_t bytes = 0;
            for (int i = 0; i < l.iNalCount; ++i)
                bytes += static_cast<size_t>(l.pNalLengthInByte[i]);
            chunk.insert(chunk.end(), l.pBsBuf, l.pBsBuf + bytes);
        }
        out.push_back(std::move(chunk));
    }
    encoder->Uninitialize();
    WelsDestroySVCEncoder(encoder);
    return out;
}

// Two descriptions share a cached clip only when all these fields match; fields left out, such as
// the audio settings, never cause a re-encode.
std::string key_of(const AviDesc& d) {
    const VideoDesc& v = d.video;
    return std::to_string(v.compression) + "/" + std::to_string(v.width) + "x" +
           std::to_string(v.height) + "/" + std::to_string(v.frames) + "/" +
           std::to_string(v.rate) + ":" + std::to_string(v.scale) + "/" +
           std::to_string(static_cast<int>(v.picture)) + "/" + std::to_string(v.b_frames) + "/" +
           std::to_string(v.packed) + "/" + std::to_string(v.quantiser) + "/" +
           std::to_string(d.flash.interval_frames) + ":" + std::to_string(d.flash.first_frame);
}

}  // namespace

bool is_mpeg4_code(uint32_t c) {
    return c == fourcc("XVID") || c == fourcc("DIVX") || c == fourcc("DX50") || c == fourcc("FMP4");
}

// These codes send inter_coded_chunk to OpenH264; every other code that reaches it goes to Xvid.
bool is_h264_code(uint32_t c) {
    return c == fourcc("H264") || c == fourcc("X264") || c == fourcc("AVC1");
}

// The returned reference points into the static cache and stays valid only until a call with a
// different key replaces it. Frames past the end of the clip, including every frame after a failed
// encoder setup, get the empty static vector.
const std::vector<uint8_t>& inter_coded_chunk(const AviDesc& desc, uint32_t n) {
    static std::string cached_key;
    static Chunks cached;
    const std::string key = key_of(desc);
    if (key != cached_key) {
        cached = is_h264_code(desc.video.compression) ? openh264_clip(desc) : xvid_clip(desc);
        cached_key = key;
    }
    static const std::vector<uint8_t> none;
    return n < cached.size() ? cached[n] : none;
}

}  // namespace avigen
