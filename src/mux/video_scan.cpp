/*
 * Scans a video elementary stream once from its first sequence header and cuts it at picture start
 * codes into access units, writing each unit's length, type, DTS and PTS to a units file for the
 * multiplexer. scan_video resets its outputs and drives a VideoScanner. The scanner's run loop
 * seeks each start code and dispatches to on_picture, on_sequence_end or simple counters.
 * on_picture closes the previous unit through close_unit, which moves the bit boundary that the
 * next unit is measured from, and then opens a new unit; finish derives totals after the loop.
 * Results reach the caller's VideoStreamInfo and start delay through references.
 */
#include "mux/video_scan.h"

#include <algorithm>

#include <cmath>
#include <cstdio>

#include "common/start_codes.h"
#include "common/temp_name.h"
#include "common/text_format.h"
#include "mux/access_unit_file.h"
#include "mux/mux_bit_reader.h"

namespace zentrova {

// When both source-rate settings match, the source's own rate replaces the rate from the code
// entirely.
double video_frame_period(const EncodingSettings& settings, uint32_t frame_rate_code) {
    double period = 0.04;
    if (frame_rate_code >= 1 && frame_rate_code <= 8)
        period = 1.0 / kFrameRateByCode[frame_rate_code];
    // Slow MPEG-1 sources are coded at a standard rate but timed at their own.
    if (settings.source_rate_below_23_5 != 0 && settings.source_rate_below_30 == 0 &&
        settings.source_frame_rate > 0.0f)
        period = 1.0 / static_cast<double>(settings.source_frame_rate);
    return period;
}

namespace {

// Keeps scan state between start codes in bit positions, so unit boundaries fall exactly where the
// reader met a start code; lengths are rounded up to bytes only when a unit closes.
class VideoScanner {
  public:
    VideoScanner(const MuxContext& context, const std::string& stream_path,
                 const std::string& units_path, VideoStreamInfo& info, double& start_delay,
                 uint64_t file_size)
        : context_(context),
          stream_path_(stream_path),
          units_path_(units_path),
          info_(info),
          start_delay_(start_delay),
          file_size_(file_size) {}

    bool run(uint32_t& unit_count);

  private:
    bool read_sequence_header();
    bool on_picture();
    bool on_sequence_end();
    bool close_unit(uint64_t end, const char* message);
    void finish();
    void post_progress();

    const MuxContext& context_;
    const std::string& stream_path_;
    const std::string& units_path_;
    VideoStreamInfo& info_;
    double& start_delay_;
    uint64_t file_size_;

    MuxBitReader reader_;
    AccessUnitFile units_;
    double frame_period_ = 0.04;
    bool mpeg2_ = false;
    // The structure (1 or 2) of the first field picture ever seen, or -1 before one. It is never
    // reset, so every later field with the other structure counts as a second field.
    int first_field_structure_ = -1;
    // The bit position where the currently open unit begins.
    uint64_t previous_boundary_ = 0;  // bits
    // Set by a sequence header met since the last picture; sequence_header_position_ holds that
    // header's start in bits.
    bool sequence_header_mark_ = false;
    uint64_t sequence_header_position_ = 0;
    bool unit_open_ = false;
    VideoAccessUnit unit_;
    // The n and g of the timestamp formula in on_picture.
    uint32_t units_started_ = 0;       // n
    uint32_t pictures_since_gop_ = 0;  // g
    uint32_t records_written_ = 0;
    // Starts at -1 so the 0 percent report is posted on the first call.
    int last_progress_ = -1;
    bool aborted_ = false;
};

// The loop ends at end of input, on an abort request, or when no further start code prefix is
// found.
bool VideoScanner::run(uint32_t& unit_count) {
    Reporter& reporter = context_.reporter;
    if (!units_.create(units_path_)) {
        reporter.error(
            strprintf("Unable to create temporary video units file %s.", units_path_.c_str()));
        return false;
    }
    if (!reader_.open(stream_path_, reporter) || !read_sequence_header()) return false;

    frame_period_ = video_frame_period(context_.settings, info_.frame_rate_code);
    reporter.log("      Scanning video...");

    while (!reader_.at_end()) {
        post_progress();
        if (aborted_) break;
        if (!reader_.seek_sync(kStartCodePrefix, 24)) break;
        const uint32_t code = reader_.read_bits(8);
        // An id byte read right at end of input is ignored.
        if (reader_.at_end()) break;
        switch (code) {
            case kPictureStartCode:
                if (!on_picture()) return false;
                break;
            case kSequenceHeaderCode:
                ++info_.sequence_headers;
                // position() is just past the 32-bit start code, so subtracting 32 gives the
                // header's own start.
                sequence_header_position_ = reader_.position() - 32;
                sequence_header_mark_ = true;
                break;
            case kExtensionStartCode:
                // Any extension start code marks the stream as MPEG-2 from then on, and every
                // later picture must then have a picture coding extension.
                mpeg2_ = true;
                break;
            case kSequenceEndCode:
                if (!on_sequence_end()) return false;
                break;
            case kGroupStartCode:
                ++info_.groups_of_pictures;
                pictures_since_gop_ = 0;
                break;
            default:
                break;
        }
    }
    // The loop exits the same way on read errors as at end of input, so the error flag is checked
    // only afterwards.
    if (reader_.read_failed()) {
        reporter.error(strprintf("Unable to read from file %s.", stream_path_.c_str()));
        return false;
    }
    if (!units_.close()) {
        reporter.error(
            strprintf("Error writing to temporary video units file %s.", units_path_.c_str()));
        return false;
    }
    finish();
    // The multiplexer reads back exactly the records written.
    unit_count = records_written_;
    return true;
}

// Reads the leading fields of the first sequence header in bit order; later sequence headers are
// only counted and positioned, never reread.
bool VideoScanner::read_sequence_header() {
    if (reader_.read_bits(32) != full_start_code(kSequenceHeaderCode)) {
        context_.reporter.error("Invalid MPEG Video stream header.");
        return false;
    }
    info_.sequence_headers = 1;
    info_.horizontal_size = reader_.read_bits(12);
    info_.vertical_size = reader_.read_bits(12);
    info_.aspect_ratio_information = reader_.read_bits(4);
    info_.frame_rate_code = reader_.read_bits(4);
    info_.bit_rate = reader_.read_bits(18);
    if (!reader_.check_marker(1, context_.reporter)) return false;
    info_.vbv_buffer_size = reader_.read_bits(10);
    info_.constrained_parameters_flag = reader_.read_bit();
    return true;
}

// Posts only multiples of ten percent, each value once, and polls for an abort only then. Example:
// a 1000-byte file read to byte 95 gives ceil(9.5) = 10, so 10 is posted.
void VideoScanner::post_progress() {
    if (file_size_ == 0) return;
    const double bytes = static_cast<double>(reader_.position() / 8);
    const int percent =
        static_cast<int>(std::ceil(bytes / static_cast<double>(file_size_) * 100.0));
    if (percent != last_progress_ && percent % 10 == 0) {
        last_progress_ = percent;
        context_.reporter.progress(percent);
        if (context_.abort_requested()) aborted_ = true;
    }
}

bool VideoScanner::on_picture() {
    const uint64_t picture_position = reader_.position() - 32;
    // The 10-bit temporal_reference and 3-bit coding type directly follow the picture start code.
    const uint32_t temporal_reference = reader_.read_bits(10);
    const PictureType picture_coding_type = picture_type_from_code(reader_.read_bits(3));
    if (mpeg2_) {
        // The extension's 4-bit identifier must be 8 here; any other extension, or none before end
        // of input, is an error.
        const bool found = reader_.seek_sync(full_start_code(kExtensionStartCode), 32);
        if (!found || reader_.read_bits(4) != 8) {
            context_.reporter.error(
                "Invalid MPEG2 Video stream, no picture coding extension present.");
            return false;
        }
        reader_.skip_bits(18);  // f_codes and intra_dc_precision
        const int picture_structure = static_cast<int>(reader_.read_bits(2));
        // Structure 3 is a frame picture. A field with the other structure returns early, so its
        // bytes stay in the open unit and no timestamps or counts change.
        if (picture_structure != 3) {
            // The second field of a frame continues the unit its first field started.
            if (first_field_structure_ < 0) first_field_structure_ = picture_structure;
            if (picture_structure != first_field_structure_) return true;
        }
    }

    if (unit_open_) {
        // With I-picture marking, headers met since this unit began travel with the next
        // picture, so an I-picture's unit starts at its sequence header.
        const bool aligned = context_.settings.mux_dvd_i_picture_marking != 0;
        // Example: a sequence header at bit 8000 before a picture at bit 8200 ends the previous
        // unit at 8000 with marking and at 8200 without it.
        const uint64_t end =
            aligned && sequence_header_mark_ ? sequence_header_position_ : picture_position;
        if (!close_unit(end, "Error writing to temporary video units file %s.")) return false;
        if (aligned) sequence_header_mark_ = false;
    }
    // A header before this picture belongs to it, not to the unit that just closed.
    sequence_header_mark_ = false;

    // DTS is n frame periods, and PTS is (n + temporal_reference − g + 1) periods. At 25 fps a
    // period is 1,080,000 ticks; the first picture after a GOP header with temporal_reference 2
    // and n = 0, g = 0 gets DTS 0 and PTS 3,240,000.
    const double n = units_started_;
    const double g = pictures_since_gop_;
    const double ticks_per_frame = frame_period_ * kTicksPerSecond;
    const bool extension = context_.mpeg2_family();
    info_.unit_period_ticks = ticks_per_frame;
    unit_ = VideoAccessUnit{};
    unit_.picture_type = picture_coding_type;
    unit_.dts = Timecode::from_ticks(n * ticks_per_frame, extension);
    const double pts_ticks = (n + temporal_reference - g + 1.0) * ticks_per_frame;
    unit_.pts = Timecode::from_ticks(pts_ticks, extension);
    unit_open_ = true;
    // start_delay_ keeps the smallest PTS, starting from kNoStartDelay; a negative PTS is stored
    // as 0.
    if (pts_ticks < start_delay_) start_delay_ = pts_ticks < 0.0 ? 0.0 : pts_ticks;

    ++units_started_;
    ++pictures_since_gop_;
    ++info_.pictures;
    // Pictures of unknown type count toward the total only.
    if (is_known_picture_type(picture_coding_type))
        ++info_.pictures_by_type[picture_type_index(picture_coding_type)];
    return true;
}

// The unit closes just past the end code, so the code's bytes belong to the last unit. A picture
// after it starts a unit from that boundary.
bool VideoScanner::on_sequence_end() {
    ++info_.sequence_end_codes;
    if (!unit_open_) return true;
    if (!close_unit(reader_.position(), "Error writing to temporary video file %s.")) return false;
    unit_open_ = false;
    return true;
}

// Bits round up to whole bytes, e.g. 8001 bits give 1001 bytes. The boundary moves only after a
// successful write, and lengths beyond 32 bits are reported with `message`.
bool VideoScanner::close_unit(uint64_t end, const char* message) {
    const uint64_t length = (end - previous_boundary_ + 7) / 8;
    unit_.length = static_cast<uint32_t>(length);
    if (length > 0xFFFFFFFFu || !units_.write(unit_)) {
        context_.reporter.error(strprintf(message, units_path_.c_str()));
        return false;
    }
    ++records_written_;
    info_.unit_lengths.push_back(unit_.length);
    if (is_known_picture_type(unit_.picture_type))
        info_.total_size_by_type[picture_type_index(unit_.picture_type)] += length;
    previous_boundary_ = end;
    return true;
}

void VideoScanner::finish() {
    // A picture still open without a sequence end code is left out: it may be cut short.
    info_.stream_length = (previous_boundary_ + 7) / 8;
    for (size_t type = 0; type < 4; ++type) {
        if (info_.pictures_by_type[type] > 0)
            info_.average_size_by_type[type] =
                info_.total_size_by_type[type] / info_.pictures_by_type[type];
    }
    info_.computed_bit_rate = 0;
    if (frame_period_ > 0.0 && info_.pictures > 0) {
        // Bytes per picture over the frame period give bytes per second; /1250, rounded up, then
        // ×25 gives 400 bit/s units in steps of 25. Example: 500,000 bytes, 100 pictures, 0.04 s
        // gives 125,000 B/s, then 100, then 2500.
        const double per_second =
            static_cast<double>(info_.stream_length) / info_.pictures / frame_period_ / 1250.0;
        info_.computed_bit_rate = static_cast<uint32_t>(std::ceil(per_second)) * 25;
    }
}

}  // namespace

// The scanner lives in its own block, so it and its AccessUnitFile are destroyed before
// remove_temp_file runs.
bool scan_video(const MuxContext& context, const std::string& stream_path,
                const std::string& units_path, VideoStreamInfo& info, double& start_delay,
                uint32_t& unit_count, uint64_t file_size) {
    info = VideoStreamInfo{};
    start_delay = kNoStartDelay;
    unit_count = 0;
    bool ok = false;
    {
        VideoScanner scanner(context, stream_path, units_path, info, start_delay, file_size);
        ok = scanner.run(unit_count);
    }
    if (!ok) remove_temp_file(units_path);
    return ok;
}

}  // namespace zentrova
