#include "decode/mpeg4_decoder.h"

#include <xvid.h>

#include <mutex>

#include "common/fourcc_text.h"

namespace zentrova::decode {

namespace {

void start_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        xvid_gbl_init_t init{};
        init.version = XVID_VERSION;
        xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    });
}

// A stream's chunks never hold more pictures than this; more means the data is not sound.
constexpr int kMaxCallsPerChunk = 16;

}  // namespace

bool Mpeg4Decoder::handles(uint32_t compression) {
    switch (fourcc_upper(compression)) {
        case code_of("XVID"):
        case code_of("XVIX"):
        case code_of("DIVX"):
        case code_of("DX50"):
        case code_of("FMP4"):
        case code_of("MP4V"):
        case code_of("M4S2"):
        case code_of("3IV2"):
        case code_of("BLZ0"):
        case code_of("DXGM"):
        case code_of("RMP4"):
        case code_of("UMP4"):
        case code_of("SEDG"):
        case code_of("WV1F"):
        case code_of("LMP4"):
        case code_of("DM4V"):
        case code_of("HDX4"):
        case code_of("NDIG"):
            return true;
        default:
            return false;
    }
}

Mpeg4Decoder::Mpeg4Decoder(uint32_t compression, uint32_t width, uint32_t height)
    : InterFrameDecoder(width, height),
      compression_(compression),
      y_(static_cast<size_t>(width) * height),
      cb_(static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2)),
      cr_(cb_.size()) {
    open();
}

Mpeg4Decoder::~Mpeg4Decoder() {
    close();
}

void Mpeg4Decoder::open() {
    start_library();
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;
    // No size given: the library then reports every sequence header with its picture size,
    // which is checked before a picture of that size is written.
    create.fourcc = static_cast<int>(compression_);
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) == 0) handle_ = create.handle;
}

void Mpeg4Decoder::close() {
    if (handle_ != nullptr) xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr);
    handle_ = nullptr;
}

std::string Mpeg4Decoder::name() const {
    return "MPEG-4 ASP '" + fourcc_chars(compression_) + "' (xvidcore)";
}

int Mpeg4Decoder::decode_one(const uint8_t* data, int length, std::string& why) {
    xvid_dec_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.bitstream = const_cast<uint8_t*>(data);
    frame.length = length;
    frame.output.csp = XVID_CSP_PLANAR;
    frame.output.plane[0] = y_.data();
    frame.output.plane[1] = cb_.data();
    frame.output.plane[2] = cr_.data();
    frame.output.stride[0] = static_cast<int>(width_);
    frame.output.stride[1] = frame.output.stride[2] = static_cast<int>((width_ + 1) / 2);
    xvid_dec_stats_t stats{};
    stats.version = XVID_VERSION;
    // The library stops after a sequence header and reports it on its own, before any
    // picture of a new size could be written into buffers made for the stream's size.
    const int used = xvid_decore(handle_, XVID_DEC_DECODE, &frame, &stats);
    if (used < 0) {
        why = "is not MPEG-4 video the decoder can read";
        return used;
    }
    if (stats.type == XVID_TYPE_VOL && (stats.data.vol.width != static_cast<int>(width_) ||
                                        stats.data.vol.height != static_cast<int>(height_))) {
        refusal_ = "holds " + std::to_string(stats.data.vol.width) + "x" +
                   std::to_string(stats.data.vol.height) + " pictures; the stream says " +
                   std::to_string(width_) + "x" + std::to_string(height_);
        why = refusal_;
        return -1;
    }
    if (stats.type > 0) {
        queue_picture(y_.data(), static_cast<int>(width_), cb_.data(), cr_.data(),
                      static_cast<int>((width_ + 1) / 2));
    }
    return used;
}

DecodeResult Mpeg4Decoder::send(std::span<const uint8_t> chunk) {
    if (handle_ == nullptr)
        return DecodeResult::failure("cannot be decoded: xvidcore did not start");
    if (!refusal_.empty()) return DecodeResult::failure(refusal_);
    const std::span<const uint8_t> data = padded(chunk);
    size_t at = 0;
    for (int call = 0; call < kMaxCallsPerChunk && at < data.size(); ++call) {
        std::string why;
        const int used = decode_one(data.data() + at, static_cast<int>(data.size() - at), why);
        if (used < 0) return DecodeResult::failure(why);
        if (used == 0) break;
        at += static_cast<size_t>(used);
    }
    return DecodeResult::success();
}

void Mpeg4Decoder::finish() {
    if (handle_ == nullptr || !refusal_.empty()) return;
    // An empty call lets out the reference picture still held back for a B-frame.
    std::string why;
    for (int call = 0; call < 2; ++call) {
        if (decode_one(nullptr, -1, why) < 0) break;
    }
}

void Mpeg4Decoder::restart() {
    close();
    drop_pictures();
    refusal_.clear();
    open();
}

}  // namespace zentrova::decode
