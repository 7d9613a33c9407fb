#include "decode/mjpeg_decoder.h"

#include <array>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// libjpeg's headers need size_t and FILE declared first, and jerror.h comes after jpeglib.h.
#include <jpeglib.h>

#include <jerror.h>

namespace zentrova::decode {

namespace {

// Errors jump back out of the library; warnings are counted, and a picture cut short is a
// damaged frame.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool cut_short;
};

[[noreturn]] void on_error(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

void on_message(j_common_ptr info, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) err->cut_short = true;
}

// Whether the picture at `data` defines Huffman tables before its first scan.
bool has_huffman_tables(const uint8_t* data, size_t size) {
    size_t at = 2;  // past SOI
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return false;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xC4) return true;
        if (marker == 0xDA || marker == 0xD9) return false;  // start of scan, end of picture
        const size_t length = static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
        at += 2 + length;
    }
    return false;
}

// Position of the next start-of-picture marker at or after `from`, or `size`.
size_t find_picture_start(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 2 < size; ++i) {
        if (data[i] == 0xFF && data[i + 1] == 0xD8 && data[i + 2] == 0xFF) return i;
    }
    return size;
}

}  // namespace

struct MjpegDecoder::Library {
    jpeg_decompress_struct info{};
    ErrorManager err{};
    JHUFF_TBL standard_dc[2]{}, standard_ac[2]{};
    std::vector<uint8_t> spare_row;  // rows of a field that fall past the frame
    // Y'CbCr output: one row as libjpeg gives it (interleaved, chroma brought to full size),
    // and the picture's planes.
    std::vector<uint8_t> ycc_row;
    std::array<std::vector<uint8_t>, 3> planes;
};

namespace {

// One picture's work: inputs, then what the decode found.
struct PictureJob {
    const uint8_t* data;
    size_t size;
    uint32_t width, height;  // of the whole frame
    PictureTarget target;
    int field;  // -1: the picture must be a whole frame or a field; 0/1: must be that field
    // Results.
    int got_field;  // -1 whole frame, else the field written
    bool ycc;       // written as Y'CbCr into the library's planes, not as RGB
    uint32_t picture_width, picture_height;
    size_t consumed;
};

void decode_picture(MjpegDecoder::Library& lib, PictureJob& job);

// Runs decode_picture with the library's errors caught; false with lib.err.message set.
bool guarded_decode(MjpegDecoder::Library& lib, PictureJob& job) {
    if (setjmp(lib.err.jump) != 0) {
        jpeg_abort_decompress(&lib.info);
        return false;
    }
    decode_picture(lib, job);
    return true;
}

void decode_picture(MjpegDecoder::Library& lib, PictureJob& job) {
    jpeg_decompress_struct& info = lib.info;
    jpeg_mem_src(&info, job.data, static_cast<unsigned long>(job.size));
    jpeg_read_header(&info, TRUE);
    job.picture_width = info.image_width;
    job.picture_height = info.image_height;
    const uint32_t field_rows = (job.height + 1) / 2;
    if (info.image_width != job.width ||
        (job.field < 0 && info.image_height != job.height && info.image_height != field_rows &&
         info.image_height != job.height / 2) ||
        (job.field >= 0 && info.image_height != field_rows &&
         info.image_height != job.height / 2)) {
        job.got_field = -2;  // wrong size
        jpeg_abort_decompress(&info);
        return;
    }
    if (!has_huffman_tables(job.data, job.size)) {
        for (int i = 0; i < 2; ++i) {
            if (info.dc_huff_tbl_ptrs[i] == nullptr)
                info.dc_huff_tbl_ptrs[i] =
                    jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&info));
            if (info.ac_huff_tbl_ptrs[i] == nullptr)
                info.ac_huff_tbl_ptrs[i] =
                    jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&info));
            std::memcpy(info.dc_huff_tbl_ptrs[i], &lib.standard_dc[i], sizeof(JHUFF_TBL));
            std::memcpy(info.ac_huff_tbl_ptrs[i], &lib.standard_ac[i], sizeof(JHUFF_TBL));
        }
    }
    const bool whole = info.image_height == job.height && job.field < 0;
    // The first field of a pair is the bottom one, as ffmpeg and the tools built on it read
    // these files (the 'AVI1' polarity byte is not trusted: writers disagree on it).
    job.got_field = whole ? -1 : (job.field < 0 ? 1 : job.field);
    const uint32_t first = whole ? 0 : static_cast<uint32_t>(job.got_field);
    const uint32_t step = whole ? 1 : 2;
    // Colour fields stay Y'CbCr when the reader asks for it, so the encoder can take each
    // field's chroma down on its own. Whole frames go through RGB: their chroma, brought to
    // full size here, is taken down again just as well there.
    job.ycc = job.target.yuv != nullptr && info.jpeg_color_space == JCS_YCbCr && !whole;
    info.out_color_space = job.ycc ? JCS_YCbCr : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        const uint32_t row = first + step * info.output_scanline;
        if (job.ycc) {
            JSAMPROW dst = lib.ycc_row.data();
            jpeg_read_scanlines(&info, &dst, 1);
            if (row >= job.height) continue;
            const size_t at = static_cast<size_t>(row) * job.width;
            for (uint32_t x = 0; x < job.width; ++x)
                for (size_t c = 0; c < 3; ++c) lib.planes[c][at + x] = lib.ycc_row[3 * x + c];
            continue;
        }
        JSAMPROW dst = row < job.height
                           ? job.target.pixels + (job.height - 1 - row) * job.target.stride
                           : lib.spare_row.data();
        jpeg_read_scanlines(&info, &dst, 1);
    }
    jpeg_finish_decompress(&info);
    job.consumed = job.size - info.src->bytes_in_buffer;
}

}  // namespace

bool MjpegDecoder::handles(uint32_t compression) {
    switch (compression) {
        case code_of("MJPG"):
        case code_of("mjpg"):
        case code_of("AVRn"):
        case code_of("AVDJ"):
        case code_of("dmb1"):
        case code_of("JPEG"):
        case code_of("jpeg"):
        case code_of("LJPG"):
            return true;
        default:
            return false;
    }
}

MjpegDecoder::MjpegDecoder(uint32_t compression, uint32_t width, uint32_t height)
    : compression_(compression), width_(width), height_(height), jpeg_(new Library) {
    Library& lib = *jpeg_;
    lib.spare_row.resize(static_cast<size_t>(width) * 3 + 16);
    // The standard tables, as libjpeg's compressor sets them up by default.
    jpeg_compress_struct defaults{};
    jpeg_error_mgr plain{};
    defaults.err = jpeg_std_error(&plain);
    jpeg_create_compress(&defaults);
    defaults.in_color_space = JCS_YCbCr;
    defaults.input_components = 3;
    jpeg_set_defaults(&defaults);
    for (int i = 0; i < 2; ++i) {
        std::memcpy(&lib.standard_dc[i], defaults.dc_huff_tbl_ptrs[i], sizeof(JHUFF_TBL));
        std::memcpy(&lib.standard_ac[i], defaults.ac_huff_tbl_ptrs[i], sizeof(JHUFF_TBL));
    }
    jpeg_destroy_compress(&defaults);

    lib.info.err = jpeg_std_error(&lib.err.pub);
    lib.err.pub.error_exit = on_error;
    lib.err.pub.emit_message = on_message;
    jpeg_create_decompress(&lib.info);
}

MjpegDecoder::~MjpegDecoder() {
    jpeg_destroy_decompress(&jpeg_->info);
}

std::string MjpegDecoder::name() const {
    std::string code;
    for (int i = 0; i < 4; ++i) code += static_cast<char>((compression_ >> (8 * i)) & 0xff);
    return "Motion-JPEG '" + code + "' (libjpeg-turbo)";
}

uint64_t MjpegDecoder::bytes_to_read(uint64_t chunk_bytes) const {
    // A sane JPEG picture is far smaller than the raw picture; more is not a picture.
    const uint64_t most = static_cast<uint64_t>(width_) * height_ * 8 + (1u << 16);
    return std::min(chunk_bytes, most);
}

DecodeResult MjpegDecoder::decode(std::span<const uint8_t> frame, const PictureTarget& target) {
    Library& lib = *jpeg_;
    const uint8_t* data = frame.data();
    const size_t size = frame.size();
    size_t start = find_picture_start(data, size, 0);
    if (start == size) return DecodeResult::failure("holds no JPEG picture");
    if (target.yuv != nullptr) {
        lib.ycc_row.resize(static_cast<size_t>(width_) * 3 + 16);
        for (auto& plane : lib.planes) plane.resize(static_cast<size_t>(width_) * height_);
    }
    // The planes as a full-range 4:4:4 picture (libjpeg has brought the chroma to full size).
    auto describe = [&](bool ycc) {
        if (!ycc) return DecodeResult::success();
        YuvPicture& y = *target.yuv;
        y = YuvPicture{};
        y.valid = true;
        y.width = width_;
        y.height = height_;
        y.chroma_shift_x = y.chroma_shift_y = 0;
        y.full_range = true;
        y.chroma_centred = true;
        for (size_t c = 0; c < 3; ++c) {
            y.planes[c] = lib.planes[c].data();
            y.strides[c] = width_;
        }
        return DecodeResult::success();
    };

    auto run = [&](int field, size_t at, PictureJob& job) -> DecodeResult {
        job = PictureJob{data + at, size - at, width_, height_, target, field, -2, false, 0, 0, 0};
        lib.err.cut_short = false;
        if (!guarded_decode(lib, job)) {
            return DecodeResult::failure(std::string("is not a picture libjpeg can decode (") +
                                         lib.err.message + ")");
        }
        if (job.got_field == -2) {
            return DecodeResult::failure("holds a " + std::to_string(job.picture_width) + "x" +
                                         std::to_string(job.picture_height) +
                                         " JPEG picture; the stream is " + std::to_string(width_) +
                                         "x" + std::to_string(height_));
        }
        if (lib.err.cut_short)
            return DecodeResult::failure("holds a JPEG picture that is cut short");
        return DecodeResult::success();
    };

    PictureJob first{};
    if (DecodeResult r = run(-1, start, first); !r.ok) return r;
    if (first.got_field < 0) return describe(first.ycc);
    // A field: the other one follows in the same chunk.
    const size_t second_at = find_picture_start(data, size, start + first.consumed);
    if (second_at == size) return DecodeResult::failure("holds one field of two");
    PictureJob second{};
    if (DecodeResult r = run(0, second_at, second); !r.ok) return r;
    if (first.ycc != second.ycc) return DecodeResult::failure("holds fields of two colour kinds");
    return describe(first.ycc);
}

}  // namespace zentrova::decode
