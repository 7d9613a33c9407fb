/*
 * Walks a video elementary stream once, finding each 00 00 01 prefix and reading the few fields
 * after its start code into a VideoScan. It collects sequence headers, groups of pictures,
 * pictures and the end code. Extensions attach to the header they follow, tracked through
 * last_code, and add MPEG-2 high bits and a picture's field structure. Each picture's byte range
 * starts at the first sequence or group header after the picture before it, so those header bytes
 * count towards the picture they open.
 */
#include "verify/video_stream_scan.h"
#include "common/start_codes.h"

namespace zentrova {

namespace {

constexpr uint32_t kSequenceExtensionId = 1;
constexpr uint32_t kPictureCodingExtensionId = 8;

// Reads fields most significant bit first; bits past the end read as zero.
class FieldReader {
  public:
    FieldReader(std::span<const uint8_t> bytes, uint64_t byte_offset)
        : bytes_(bytes), bit_(byte_offset * 8) {}
    // Shifts each bit in from the right: reading 4 bits from the start of the byte 0xA5 gives 0xA.
    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++bit_) {
            const uint64_t byte = bit_ / 8;
            const uint32_t b =
                byte < bytes_.size() ? (bytes_[byte] >> (7 - static_cast<int>(bit_ % 8))) & 1 : 0;
            value = (value << 1) | b;
        }
        return value;
    }

  private:
    std::span<const uint8_t> bytes_;
    uint64_t bit_;
};

ScannedSequence read_sequence_header(std::span<const uint8_t> s, uint64_t offset) {
    // offset is the start code's, so + 4 skips 00 00 01 and the code byte.
    FieldReader in(s, offset + 4);
    ScannedSequence q;
    q.offset = offset;
    q.horizontal_size = in.bits(12);
    q.vertical_size = in.bits(12);
    q.aspect_ratio_information = in.bits(4);
    q.frame_rate_code = in.bits(4);
    q.bit_rate_value = in.bits(18);
    q.marker_bit = in.bits(1) == 1;
    q.vbv_buffer_size_value = in.bits(10);
    return q;
}

void read_sequence_extension(std::span<const uint8_t> s, uint64_t offset, ScannedSequence& q) {
    FieldReader in(s, offset + 4);
    in.bits(4);  // extension id
    q.mpeg2 = true;
    q.profile_and_level = in.bits(8);
    q.progressive_sequence = in.bits(1) == 1;
    q.chroma_format = in.bits(2);
    // The extension supplies high bits above the header's fields: two above each 12-bit size,
    // twelve above the 18-bit rate and eight above the 10-bit buffer size.
    q.horizontal_size |= in.bits(2) << 12;
    q.vertical_size |= in.bits(2) << 12;
    q.bit_rate_value |= static_cast<uint64_t>(in.bits(12)) << 18;
    in.bits(1);  // marker
    q.vbv_buffer_size_value |= in.bits(8) << 10;
}

void read_picture_coding_extension(std::span<const uint8_t> s, uint64_t offset, ScannedPicture& p) {
    FieldReader in(s, offset + 4);
    in.bits(4);   // extension id
    in.bits(16);  // f_codes
    in.bits(2);   // intra_dc_precision
    p.picture_structure = in.bits(2);
    in.bits(6);  // top_field_first .. alternate_scan
    p.repeat_first_field = in.bits(1) == 1;
    in.bits(1);  // chroma_420_type
    p.progressive_frame = in.bits(1) == 1;
}

}  // namespace

double frame_rate_for_code(uint32_t code) {
    // Index 0 is a filler so a code indexes the table directly; codes 0 and 9 to 15 give 0.
    static const double kRates[] = {0,  24000.0 / 1001, 24, 25, 30000.0 / 1001, 30,
                                    50, 60000.0 / 1001, 60};
    return code >= 1 && code <= 8 ? kRates[code] : 0;
}

VideoScan scan_video_stream(std::span<const uint8_t> s) {
    VideoScan scan;
    scan.size = s.size();
    scan.starts_with_sequence_header =
        s.size() >= 4 && s[0] == 0 && s[1] == 0 && s[2] == 1 && s[3] == kSequenceHeaderCode;
    // Offset of the first sequence or group header since the last picture start code. The next
    // picture's unit begins there instead of at its own start code.
    int64_t pending_unit = -1;  // a sequence or group header already opened the next unit
    uint8_t last_code = 0xFF;   // the header an extension belongs to
    for (uint64_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        const uint8_t code = s[i + 3];
        if (code == kSequenceEndCode) {
            scan.end_code = true;
            scan.end_code_offset = i;
        } else if (code == kSequenceHeaderCode) {
            scan.sequences.push_back(read_sequence_header(s, i));
            if (pending_unit < 0) pending_unit = static_cast<int64_t>(i);
        } else if (code == kGroupStartCode) {
            FieldReader in(s, i + 4);
            ScannedGop g;
            g.offset = i;
            in.bits(25);  // time code
            g.closed_gop = in.bits(1) == 1;
            g.broken_link = in.bits(1) == 1;
            g.first_picture = scan.pictures.size();
            scan.gops.push_back(g);
            if (pending_unit < 0) pending_unit = static_cast<int64_t>(i);
        } else if (code == kPictureStartCode) {
            FieldReader in(s, i + 4);
            ScannedPicture p;
            p.offset = i;
            p.temporal_reference = in.bits(10);
            p.type = picture_type_from_code(in.bits(3));
            p.vbv_delay = in.bits(16);
            // A group header at 9012 and then a picture start code at 9020 give unit_begin 9012,
            // which also ends the previous picture's unit. The first picture always begins at byte
            // 0.
            p.unit_begin = scan.pictures.empty() ? 0
                           : pending_unit >= 0   ? static_cast<uint64_t>(pending_unit)
                                                 : i;
            if (!scan.pictures.empty()) scan.pictures.back().unit_end = p.unit_begin;
            scan.pictures.push_back(p);
            pending_unit = -1;
        } else if (code == kExtensionStartCode && i + 4 < s.size()) {
            const uint32_t id = s[i + 4] >> 4;
            // A sequence extension is read only right after a sequence header, and a picture
            // coding extension only right after a picture header, with user data allowed in
            // between. Any other extension is passed over.
            if (id == kSequenceExtensionId && last_code == kSequenceHeaderCode &&
                !scan.sequences.empty())
                read_sequence_extension(s, i, scan.sequences.back());
            else if (id == kPictureCodingExtensionId && last_code == kPictureStartCode &&
                     !scan.pictures.empty())
                read_picture_coding_extension(s, i, scan.pictures.back());
        }
        // An extension belongs to the last header before it other than user data.
        if (code != kExtensionStartCode && code != kUserDataStartCode) last_code = code;
        // Together with the loop's ++i, the search resumes after the code byte, so the four bytes
        // just matched are not searched again.
        i += 3;
    }
    // The last picture ends at the last end code seen, or at the stream's size when there is none.
    if (!scan.pictures.empty())
        scan.pictures.back().unit_end = scan.end_code ? scan.end_code_offset : s.size();
    return scan;
}

}  // namespace zentrova
