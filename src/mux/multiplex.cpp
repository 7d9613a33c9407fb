/*
 * Interleaves the video and audio elementary streams into a program stream of fixed-size sectors,
 * each holding a pack header with one packet, or padding, or a navigation pack. multiplex runs a
 * SectorMultiplexer. Its open_inputs opens the streams, their units files and the output and reads
 * each stream's first unit. set_up_timing then works out rates, start delays and decoder buffers,
 * sector_loop writes one sector per pass, and finish writes the closing pack and end code. Each
 * StreamFeed holds the current unit's unsent bytes and time stamps, read on demand from its units
 * file, plus a DecoderBuffer of what the decoder still holds. The loop picks a stream by its
 * buffer room and by how near its next unit's time is to the advancing SCR.
 */
#include "mux/multiplex.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/temp_name.h"
#include "common/text_format.h"
#include "mux/access_unit_file.h"
#include "mux/decoder_buffer.h"
#include "mux/mux_rates.h"
#include "mux/pack_layout.h"
#include "mux/timecode.h"

namespace zentrova {
namespace {

// Zero bytes appended after VCD audio packets, and after the audio-only start sector, when
// mux_vcd_audio_stuffing is set.
constexpr uint32_t kVcdAudioStuffing = 20;
// Read buffer of each elementary stream: one read of the operating system per 256 KiB
// instead of per 4 KiB.
constexpr size_t kStreamBufferSize = 256 * 1024;
constexpr size_t kOutputBufferSize = 1024 * 1024;
constexpr uint32_t kAc3PayloadHeader = 4;
// LPCM's substream header: the AC-3 fields, then frame number, sample format and dynamic
// range.
constexpr uint32_t kLpcmPayloadHeader = 7;
constexpr uint8_t kLpcmSubstreamId = 0xA0;
// 16-bit samples, 48 kHz, two channels; no dynamic range control.
constexpr uint8_t kLpcmFormat = 0x00 | 0x00 | (kLpcmChannels - 1);
constexpr uint8_t kLpcmNoDynamicRange = 0x80;
// The frame number field counts the frames of a group of frames (1/30 s).
constexpr uint32_t kLpcmFramesPerGroup = 20;

// Gives `file` a buffer of `size` bytes held in `buffer` (glibc ignores the size asked for
// with a buffer of its own making). Call before any other use of the file.
void give_buffer(std::FILE* file, std::vector<char>& buffer, size_t size) {
    // The vector must outlive the FILE, which writes into its storage until fclose. Both owners
    // close the file before the vector is destroyed.
    buffer.resize(size);
    std::setvbuf(file, buffer.data(), _IOFBF, size);
}

// One elementary stream as the sector loop consumes it.
struct StreamFeed {
    // Set from the input selection. An absent feed keeps exhausted true, so it never sends.
    bool present = false;
    bool video = false;
    std::FILE* file = nullptr;
    std::vector<char> file_buffer;  // the FILE's buffer (give_buffer)
    std::string path;
    AccessUnitFile units;
    DecoderBuffer buffer;
    // Ticks added to every unit time read from the units file. In VBR it is subtracted again to
    // find when a unit may be sent.
    double delay = 0;
    uint32_t unit_count = 0;
    // Counts every record read, empty ones included, for progress and for the LPCM frame number.
    uint32_t units_read = 0;
    // The current unit: bytes not yet sent, type and times (delay included).
    uint32_t left = 0;
    PictureType type{};  // 0 for audio
    double dts = 0;
    double pts = 0;
    // True when the next byte to send is a unit's first. fill_payload uses it to pick time stamps
    // and to count frame starts.
    bool unit_start = true;
    // Whether the next packet carries the buffer scale and size. It is cleared after the first
    // packet, except on VCD.
    bool buffer_fields = true;
    bool exhausted = true;
    uint8_t stream_id = 0;
    uint32_t buffer_scale = 0;
    uint32_t buffer_size_field = 0;
    bool ac3 = false;
    bool lpcm = false;
    // Bytes of private_stream_1's substream header before the payload (AC-3, LPCM).
    uint32_t substream_header() const {
        return ac3 ? kAc3PayloadHeader : lpcm ? kLpcmPayloadHeader : 0;
    }

    // Closing in the destructor's body runs before file_buffer, which the FILE still uses, is
    // destroyed.
    ~StreamFeed() {
        if (file != nullptr) std::fclose(file);
    }
    // A feed has bytes only while a unit is loaded and not yet fully sent.
    bool has_bytes() const { return !exhausted && left > 0; }
};

// What one packet carries, worked out before its bytes are written.
struct PacketPlan {
    bool has_pts = false;
    bool has_dts = false;
    double pts = 0;
    double dts = 0;
    uint32_t sync_words = 0;  // AC-3 or LPCM frames starting in the payload
    // Payload offset of the first frame start, which feeds the AC-3 and LPCM pointers.
    uint32_t first_sync_offset = 0;
    uint32_t first_sync_unit = 0;  // index of the first of those frames in the stream
};

// Owns the output FILE and both feeds for one multiplex. run calls open_inputs, set_up_timing,
// sector_loop and finish in that order, because each needs the state the one before it leaves.
class SectorMultiplexer {
  public:
    SectorMultiplexer(const MuxContext& context, const MultiplexInput& input)
        : context_(context), settings_(context.settings), input_(input) {}
    // Closes the output only if finish did not already close it and clear the pointer.
    ~SectorMultiplexer() {
        if (output_ != nullptr) std::fclose(output_);
    }

    bool run();

  private:
    bool open_inputs();
    bool read_next_unit(StreamFeed& feed);
    void set_up_timing();
    bool sector_loop();
    bool finish();

    bool write_start_sector();
    bool write_padding_sector(uint32_t payload);
    bool write_navigation_pack();
    bool write_packet(StreamFeed& feed);
    // Reads up to `capacity` bytes of the feed's units into payload_, deciding the time
    // stamps at the first unit that starts in the packet; false after a read error.
    bool fill_payload(StreamFeed& feed, uint32_t capacity, PacketPlan& plan);
    // The pack and packet headers (with the substream header of AC-3 and LPCM), the payload
    // and the padding of a packet that leaves `room - payload` bytes unused.
    void build_sector(const StreamFeed& feed, const PacketPlan& plan, uint32_t room);
    void choose_time_stamps(const StreamFeed& feed, PacketPlan& plan) const;
    bool emit_sector();
    void post_progress();

    bool is_vcd() const { return settings_.mux_system_type == SystemType::Vcd; }
    bool is_dvd() const { return settings_.mux_system_type == SystemType::Dvd; }
    SystemHeaderStream header_entry(const StreamFeed& feed) const {
        return {feed.stream_id, feed.buffer_scale, feed.buffer_size_field};
    }

    const MuxContext& context_;
    const EncodingSettings& settings_;
    const MultiplexInput& input_;
    bool mpeg2_ = false;
    uint32_t sector_size_ = 0;
    MuxRates rates_;
    StreamFeed video_;
    StreamFeed audio_;
    std::FILE* output_ = nullptr;
    std::vector<char> output_buffer_;  // closed in the destructor's body, before this goes
    std::vector<uint8_t> sector_;
    std::vector<uint8_t> payload_;

    // SCR of the current sector in ticks. It starts at the start offset and advances by at least
    // one sector_time per sector after the first.
    double scr_ = 0;
    // VBR only: ticks until the last stamped unit is due, which pushes the next SCR forward.
    double pending_jump_ = 0;
    uint64_t sector_count_ = 0;
    // The start sectors with the system header are still to be written, and every packet waits for
    // them.
    bool system_header_pending_ = true;
    bool second_vcd_header_pending_ = false;
    bool nav_pack_due_ = false;
    int last_progress_ = -1;
    bool aborted_ = false;
};

// Checks the settings, opens everything and sets up timing before the loop. A bad_alloc from the
// sector or payload vectors is reported rather than left to escape.
bool SectorMultiplexer::run() {
    sector_size_ = static_cast<uint32_t>(settings_.mux_sector_size);
    // Packet lengths are 16-bit fields and a navigation pack needs room for its headers.
    if (settings_.mux_sector_size < 256 || settings_.mux_sector_size > 65024) {
        context_.reporter.error(strprintf("Invalid sector size %d.", settings_.mux_sector_size));
        return false;
    }
    mpeg2_ = context_.mpeg2_family();
    video_.present = (input_.selection & kVideoOnly) != 0;
    audio_.present = (input_.selection & kAudioOnly) != 0;
    if (!open_inputs()) return false;
    set_up_timing();
    // A buffer that cannot hold one packet would never take its stream.
    if ((video_.present && video_.buffer.size() < rates_.max_payload) ||
        (audio_.present && audio_.buffer.size() < rates_.min_payload)) {
        context_.reporter.error(
            strprintf("Decoder buffer sizes %d KB (video) and %d KB (audio) "
                      "cannot hold one packet.",
                      settings_.mux_video_buffer_kb, settings_.mux_audio_buffer_kb));
        return false;
    }
    try {
        sector_.reserve(sector_size_);
        payload_.reserve(sector_size_);
        if (!sector_loop()) return false;
    } catch (const std::bad_alloc&) {
        context_.reporter.error("Unable to allocate memory for queue_buffer.");
        return false;
    }
    return finish();
}

// Any failure returns at once. Files opened so far are closed by the feed and multiplexer
// destructors.
bool SectorMultiplexer::open_inputs() {
    Reporter& reporter = context_.reporter;
    video_.video = true;
    video_.path = settings_.video_stream_path;
    audio_.path = settings_.audio_stream_path;
    if (video_.present) {
        video_.file = std::fopen(video_.path.c_str(), "rb");
        if (video_.file == nullptr) {
            reporter.error(strprintf("Unable to open video file %s.", video_.path.c_str()));
            return false;
        }
        // Right after fopen, before any read, as give_buffer requires.
        give_buffer(video_.file, video_.file_buffer, kStreamBufferSize);
    }
    if (audio_.present) {
        audio_.file = std::fopen(audio_.path.c_str(), "rb");
        if (audio_.file != nullptr) give_buffer(audio_.file, audio_.file_buffer, kStreamBufferSize);
        // Bytes before the first AC-3 sync word belong to no frame and are not sent.
        if (audio_.file != nullptr && input_.audio_info.first_frame_offset > 0 &&
            std::fseek(audio_.file, static_cast<long>(input_.audio_info.first_frame_offset),
                       SEEK_SET) != 0) {
            // A failed seek is reported as a failure to open the file.
            std::fclose(audio_.file);
            audio_.file = nullptr;
        }
        if (audio_.file == nullptr) {
            reporter.error(strprintf("Unable to open audio file %s.", audio_.path.c_str()));
            return false;
        }
    }
    if (video_.present && !video_.units.open(input_.video_units_path)) {
        reporter.error(
            strprintf("Unable to open video units file %s.", input_.video_units_path.c_str()));
        return false;
    }
    if (audio_.present && !audio_.units.open(input_.audio_units_path)) {
        reporter.error(
            strprintf("Unable to open audio units file %s.", input_.audio_units_path.c_str()));
        return false;
    }
    output_ = std::fopen(settings_.output_path.c_str(), "wb");
    if (output_ == nullptr) {
        reporter.error(strprintf("Unable to open program file %s: %s.",
                                 settings_.output_path.c_str(), std::strerror(errno)));
        return false;
    }
    give_buffer(output_, output_buffer_, kOutputBufferSize);

    // Delays are not known yet; they are added once the timing is set up.
    if (audio_.present && !read_next_unit(audio_)) {
        reporter.error(
            strprintf("Unable to read from audio units file %s.", input_.audio_units_path.c_str()));
        return false;
    }
    if (video_.present && !read_next_unit(video_)) {
        reporter.error(
            strprintf("Unable to read from video units file %s.", input_.video_units_path.c_str()));
        return false;
    }
    // The totals come from the scans, not from the units files, and serve only post_progress.
    video_.unit_count = input_.video_unit_count;
    audio_.unit_count = input_.audio_unit_count;
    return true;
}

// Loads the next non-empty record into the feed and adds the feed's delay to its times; audio uses
// its PTS as DTS. At the end of the file, or on a damaged record, it marks the feed exhausted and
// returns false, which ends that stream's packets.
bool SectorMultiplexer::read_next_unit(StreamFeed& feed) {
    for (;;) {
        if (feed.video) {
            const auto unit = feed.units.read_video();
            if (!unit) break;
            ++feed.units_read;
            if (unit->length == 0) continue;  // nothing to send for an empty record
            feed.left = unit->length;
            feed.type = unit->picture_type;
            feed.dts = unit->dts.to_ticks() + feed.delay;
            feed.pts = unit->pts.to_ticks() + feed.delay;
        } else {
            const auto unit = feed.units.read_audio();
            if (!unit) break;
            ++feed.units_read;
            if (unit->length == 0) continue;
            feed.left = unit->length;
            feed.type = PictureType{};
            feed.pts = unit->pts.to_ticks() + feed.delay;
            feed.dts = feed.pts;
        }
        feed.exhausted = false;
        return true;
    }
    feed.left = 0;
    feed.exhausted = true;
    return false;
}

void SectorMultiplexer::set_up_timing() {
    rates_ = compute_mux_rates(settings_, video_.present ? &input_.video_info : nullptr,
                               audio_.present ? &input_.audio_info : nullptr);
    if (rates_.fixed_rate_too_low) {
        context_.reporter.log("      Mux rate may be too low for data rate,");
        context_.reporter.log("        watch for PTS/DTS underflows.");
    }

    // A Video CD with both streams opens with two start sectors, every other stream with one.
    const uint32_t start_sectors = is_vcd() && video_.present && audio_.present ? 2 : 1;
    // Each stream's first unit size read by open_inputs goes in, or 0 for an absent stream.
    double default_delay = default_start_delay(
        rates_, start_sectors, audio_.present ? audio_.left : 0, video_.present ? video_.left : 0);
    if (settings_.vbr_requested != 0 && video_.present) {
        // A variable-rate multiplex sends a unit no earlier than its decoding time less the
        // delay: the delay must let every unit arrive in time, not only the first.
        default_delay =
            std::max(default_delay, variable_rate_start_delay(rates_, start_sectors,
                                                              input_.video_info.unit_lengths,
                                                              input_.video_info.unit_period_ticks));
    }
    const double start = settings_.mux_start_delay_sectors * rates_.sector_time;
    // Milliseconds become ticks at 27000 per millisecond, so 200 ms gives 5400000 ticks. A setting
    // of 0 takes the default delay.
    video_.delay = (settings_.mux_video_delay_ms != 0 ? settings_.mux_video_delay_ms * 27000.0
                                                      : default_delay) +
                   start;
    audio_.delay = (settings_.mux_audio_delay_ms != 0 ? settings_.mux_audio_delay_ms * 27000.0
                                                      : default_delay) +
                   start;
    // The first sector's SCR equals the start offset, which both delays also include.
    scr_ = start;
    // The first units were read before the delays were known.
    video_.dts += video_.delay;
    video_.pts += video_.delay;
    audio_.pts += audio_.delay;
    audio_.dts = audio_.pts;

    const uint32_t video_kb = static_cast<uint32_t>(std::max(0, settings_.mux_video_buffer_kb));
    const uint32_t audio_kb = static_cast<uint32_t>(std::max(0, settings_.mux_audio_buffer_kb));
    video_.buffer = DecoderBuffer(uint64_t{video_kb} * 1024);
    audio_.buffer = DecoderBuffer(uint64_t{audio_kb} * 1024);
    video_.stream_id = kVideoStreamId;
    // Scale 1 counts the buffer size in 1024-byte units, so the field is the size in KB.
    video_.buffer_scale = 1;
    video_.buffer_size_field = video_kb;
    audio_.ac3 = input_.audio_info.is_ac3();
    audio_.lpcm = input_.audio_info.lpcm;
    if (input_.audio_info.is_private_stream()) {
        audio_.stream_id = kPrivateStream1Id;
        audio_.buffer_scale = 1;
        audio_.buffer_size_field = audio_kb;
    } else {
        audio_.stream_id = kMpegAudioStreamId;
        audio_.buffer_scale = 0;
        // Scale 0 counts 128-byte units: a 4 KB buffer gives 4096 / 128 = 32.
        audio_.buffer_size_field = audio_kb * 1024 / 128;
    }

    context_.reporter.log(
        strprintf("      Total data rate : %d bytes/sec", static_cast<int>(rates_.mux_rate * 50)));
    context_.reporter.log("      Output stream...");
}

// Percent of units read out of all units, clamped to 0..100. Abort is checked only when the
// percent changes.
void SectorMultiplexer::post_progress() {
    const double total = static_cast<double>(video_.unit_count) + audio_.unit_count;
    if (total <= 0) return;
    const double done = static_cast<double>(video_.units_read) + audio_.units_read;
    int percent = static_cast<int>(std::ceil(done / total * 100.0));
    percent = std::clamp(percent, 0, 100);
    if (percent == last_progress_) return;
    last_progress_ = percent;
    context_.reporter.progress(percent);
    if (context_.abort_requested()) aborted_ = true;
}

bool SectorMultiplexer::sector_loop() {
    const bool vbr = settings_.vbr_requested != 0;
    const double sector_time = rates_.sector_time;
    while (video_.has_bytes() || audio_.has_bytes()) {
        post_progress();
        if (aborted_) break;

        // On VCD the fourth sector never carries video.
        const bool vcd_sector_without_video = is_vcd() && sector_count_ == 3;
        // Any non-I-picture loaded on DVD arms a navigation pack for the sector before the next
        // I-picture.
        if (is_dvd() && video_.has_bytes() && video_.type != PictureType::I) nav_pack_due_ = true;

        // Example: with sector_time 1000 and a jump of 5000 set by the last packet, the jump drops
        // to 4000 and the SCR moves from 0 to 5000, the unit's due time. A jump below one
        // sector_time adds nothing.
        if (pending_jump_ > 0) {
            pending_jump_ -= sector_time;
            if (pending_jump_ < 0) pending_jump_ = 0;
        }
        if (sector_count_ > 0) scr_ += sector_time + pending_jump_;
        pending_jump_ = 0;

        // In CBR a unit counts as urgent once its time is less than two sectors ahead of the SCR.
        // In VBR it may wait until its time less the delay is reached.
        const double urgent_before = vbr ? scr_ : scr_ + 2 * sector_time;
        // Bytes whose decoding time has passed leave the buffers before room is measured.
        video_.buffer.retire(scr_);
        audio_.buffer.retire(scr_);
        const bool audio_can_wait =
            vbr ? audio_.pts - audio_.delay > scr_ : audio_.pts >= urgent_before;
        const bool video_can_wait =
            vbr ? video_.dts - video_.delay > scr_ : video_.dts >= urgent_before;

        // Room is measured against a full packet: max_payload for video, min_payload for audio.
        const bool video_room = video_.buffer.free_space() >= rates_.max_payload;
        const bool audio_room = audio_.buffer.free_space() >= rates_.min_payload;
        enum class Choice { Video, Audio, Padding, Skip } choice;
        // Start sectors come before any packet. On VCD with both streams this takes two passes.
        if (system_header_pending_) {
            if (!write_start_sector()) return false;
            ++sector_count_;
            continue;
        }
        // Order: video if the audio can wait, then audio if the video can wait, then urgent audio,
        // then urgent video. With none of these, CBR pads and VBR skips.
        if (video_room && video_.has_bytes() && (audio_can_wait || !audio_.has_bytes()) &&
            !vcd_sector_without_video)
            choice = Choice::Video;
        else if (audio_room && audio_.has_bytes() && (video_can_wait || !video_.has_bytes()))
            choice = Choice::Audio;
        else if (audio_room && audio_.has_bytes() && !audio_can_wait)
            choice = Choice::Audio;
        else if (video_room && video_.has_bytes() && !video_can_wait)
            choice = Choice::Video;
        else
            choice = vbr ? Choice::Skip : Choice::Padding;

        bool ok = true;
        switch (choice) {
            case Choice::Video:
                if (nav_pack_due_ && video_.unit_start && video_.type == PictureType::I) {
                    // The sector before an I-picture that follows other pictures.
                    nav_pack_due_ = false;
                    // The navigation pack or padding takes this sector, and the I-picture goes out
                    // in a later pass.
                    ok = settings_.mux_private_stream_2 != 0
                             ? write_navigation_pack()
                             : write_padding_sector(rates_.max_payload - 18);
                } else {
                    ok = write_packet(video_);
                }
                break;
            case Choice::Audio:
                ok = write_packet(audio_);
                break;
            case Choice::Padding:
                ok = write_padding_sector(rates_.max_payload);
                break;
            case Choice::Skip:
                break;
        }
        if (!ok) return false;
        ++sector_count_;
    }
    return true;
}

// Writes the whole sector built in sector_; a short write fails the multiplex.
bool SectorMultiplexer::emit_sector() {
    if (std::fwrite(sector_.data(), 1, sector_.size(), output_) != sector_.size()) {
        context_.reporter.error(strprintf("Unable to write to output file %s: %s.",
                                          settings_.output_path.c_str(), std::strerror(errno)));
        return false;
    }
    return true;
}

bool SectorMultiplexer::write_start_sector() {
    if (is_dvd()) return write_navigation_pack();
    // VCD's second start sector (the audio one) is sized for an audio packet.
    const bool vcd_audio_header = is_vcd() && (second_vcd_header_pending_ || !video_.present);
    // The audio-only start sector is sized for an audio packet, every other one for a video
    // packet.
    return write_padding_sector((vcd_audio_header ? rates_.min_payload : rates_.max_payload) - 18);
}

bool SectorMultiplexer::write_padding_sector(uint32_t payload) {
    sector_.clear();
    ByteSink out(sector_);
    put_pack_header(out, mpeg2_, scr_, rates_.mux_rate);

    bool audio_only = !video_.present;
    bool vcd_trailer = false;
    if (system_header_pending_) {
        SystemHeader header;
        header.rate_bound = rates_.mux_rate;
        header.mpeg2 = mpeg2_;
        // MPEG-1 headers set the constrained and lock flags, and MPEG-2 headers clear them.
        header.csps = header.audio_lock = header.video_lock = !mpeg2_;
        bool list_video = video_.present;
        bool list_audio = audio_.present;
        if (is_vcd()) {
            // VCD gives each stream a start sector of its own: video first, then audio.
            if (second_vcd_header_pending_) {
                list_video = false;
                second_vcd_header_pending_ = false;
                system_header_pending_ = false;
            } else if (video_.present && audio_.present) {
                list_audio = false;
                second_vcd_header_pending_ = true;
            } else {
                system_header_pending_ = false;
            }
            // Once start sectors are done, VCD padding sectors keep full size.
            payload += 3;
            audio_only = !list_video;
            vcd_trailer = audio_only && settings_.mux_vcd_audio_stuffing != 0;
        } else {
            system_header_pending_ = false;
        }
        header.video = list_video;
        header.audio = list_audio;
        if (list_video) header.streams.push_back(header_entry(video_));
        if (list_audio) header.streams.push_back(header_entry(audio_));
        put_system_header(out, header);
    } else if (is_vcd()) {
        // VCD sectors keep their full size whatever the streams.
        audio_only = false;
    }
    // An audio-only sector shrinks its padding by 5 bytes; the VCD trailer may follow it.
    if (audio_only) payload -= 5;
    put_padding_packet(out, mpeg2_, payload + (mpeg2_ ? 16 : 12));
    if (vcd_trailer) out.fill(kVcdAudioStuffing, 0x00);
    return emit_sector();
}

bool SectorMultiplexer::write_navigation_pack() {
    sector_.clear();
    ByteSink out(sector_);
    put_navigation_pack(out, scr_, rates_.mux_rate, sector_size_,
                        settings_.mux_private_stream_2 != 0);
    system_header_pending_ = false;
    return emit_sector();
}

// Audio always gets a PTS. For video, I-pictures get PTS and DTS, P-pictures get both unless mode
// is 2, and B-pictures get a PTS only in mode 0.
void SectorMultiplexer::choose_time_stamps(const StreamFeed& feed, PacketPlan& plan) const {
    if (!feed.video) {
        plan.has_pts = true;
        plan.pts = feed.pts;
        return;
    }
    const int mode = settings_.mux_timestamp_mode;
    bool stamped = false;
    bool with_dts = false;
    if (feed.type == PictureType::I) {
        stamped = with_dts = true;
    } else if (feed.type == PictureType::P) {
        stamped = with_dts = mode != 2;
    } else if (feed.type == PictureType::B) {
        stamped = mode == 0;
    }
    plan.has_pts = stamped;
    plan.has_dts = with_dts;
    plan.pts = feed.pts;
    plan.dts = feed.dts;
}

bool SectorMultiplexer::write_packet(StreamFeed& feed) {
    const uint32_t room =
        feed.video ? rates_.max_payload : rates_.min_payload - feed.substream_header();
    // LPCM packets carry whole sample frames; the bytes left over become stuffing.
    const uint32_t capacity = feed.lpcm ? room - room % kLpcmBytesPerFrame : room;
    PacketPlan plan;
    if (!fill_payload(feed, capacity, plan)) return false;
    // In VBR, a stamped unit due later than the SCR sets the jump that the next pass adds to the
    // SCR.
    if ((plan.has_pts || plan.has_dts) && settings_.vbr_requested != 0) {
        const double due = (feed.video ? plan.dts : plan.pts) - feed.delay;
        pending_jump_ = due - scr_ > 0 ? due - scr_ : 0;
    }
    build_sector(feed, plan, room);
    // After the first packet only VCD keeps sending the buffer fields.
    if (!is_vcd()) feed.buffer_fields = false;
    return emit_sector();
}

bool SectorMultiplexer::fill_payload(StreamFeed& feed, uint32_t capacity, PacketPlan& plan) {
    const bool marking = feed.video && settings_.mux_dvd_i_picture_marking != 0;
    bool stamps_decided = false;
    // A packet that begins at a unit start takes its stamps from that unit.
    if (feed.unit_start) {
        choose_time_stamps(feed, plan);
        stamps_decided = true;
    }

    // Charge the payload to the units in order, reading their bytes.
    payload_.clear();
    uint32_t bytes = 0;
    bool stream_short = false;
    while (bytes < capacity && feed.has_bytes()) {
        if (feed.unit_start) {
            if (bytes > 0) {
                // An I-picture always starts a packet of its own under I-picture marking.
                if (marking && feed.type == PictureType::I) break;
                // A packet that began mid-unit takes its stamps from the first unit that starts
                // inside it; if none starts, it carries none.
                if (!stamps_decided) {
                    choose_time_stamps(feed, plan);
                    stamps_decided = true;
                }
            }
            if (plan.sync_words++ == 0) {
                plan.first_sync_offset = bytes;
                // units_read already counts the current record, hence the minus one.
                plan.first_sync_unit = feed.units_read - 1;
            }
        }
        // Each unit is charged up to the capacity left, so a unit larger than a packet spans
        // several packets.
        const uint32_t take = std::min(feed.left, capacity - bytes);
        const size_t old_size = payload_.size();
        payload_.resize(old_size + take);
        const size_t got = std::fread(payload_.data() + old_size, 1, take, feed.file);
        if (got < take) {
            if (std::ferror(feed.file)) {
                context_.reporter.error(strprintf(feed.video ? "Unable to read from video file %s."
                                                             : "Unable to read from audio file %s.",
                                                  feed.path.c_str()));
                return false;
            }
            // The stream is shorter than its units say: send what there is and stop.
            payload_.resize(old_size + got);
            bytes += static_cast<uint32_t>(got);
            // Partial bytes enter the decoder buffer at the unit's time like whole ones.
            feed.buffer.queue(got, feed.video ? feed.dts : feed.pts);
            stream_short = true;
            break;
        }
        bytes += take;
        feed.left -= take;
        feed.buffer.queue(take, feed.video ? feed.dts : feed.pts);
        if (feed.left == 0) {
            feed.unit_start = true;
            // A false return here is no error: the feed becomes exhausted, which ends this while
            // and, once the other feed is done too, the sector loop.
            read_next_unit(feed);
        } else {
            feed.unit_start = false;
        }
    }
    if (stream_short) {
        feed.left = 0;
        feed.exhausted = true;
    }
    return true;
}

void SectorMultiplexer::build_sector(const StreamFeed& feed, const PacketPlan& plan,
                                     uint32_t room) {
    const auto bytes = static_cast<uint32_t>(payload_.size());
    const uint32_t shortfall = room - bytes;
    sector_.clear();
    ByteSink out(sector_);
    put_pack_header(out, mpeg2_, scr_, rates_.mux_rate);
    PacketHeader header;
    header.stream_id = feed.stream_id;
    header.video = feed.video;
    header.has_pts = plan.has_pts;
    header.has_dts = plan.has_dts;
    header.pts = Timecode::from_ticks(plan.pts, mpeg2_).base();
    header.dts = Timecode::from_ticks(plan.dts, mpeg2_).base();
    header.buffer_fields = feed.buffer_fields;
    header.buffer_scale = feed.buffer_scale;
    header.buffer_size = feed.buffer_size_field;
    // Up to 6 spare bytes go into header stuffing. More than that become a padding packet of
    // shortfall less 6 bytes after the payload.
    header.extra_stuffing = shortfall <= 6 ? shortfall : 0;
    header.payload_length = bytes + feed.substream_header();
    put_packet_header(out, mpeg2_, header);
    if (feed.ac3) {
        out.put8(0x80);
        out.put8(plan.sync_words);
        // The pointer is the first frame's offset plus 1: a frame at the payload start gives 1,
        // and a packet with no frame start gives 0.
        out.put16(plan.sync_words > 0 ? plan.first_sync_offset + 1 : 0);
    } else if (feed.lpcm) {
        // The pointer counts from the pointer's last byte, so the three header bytes after
        // it come first: a frame at the start of the samples is at 4.
        out.put8(kLpcmSubstreamId);
        out.put8(plan.sync_words);
        out.put16(plan.sync_words > 0 ? plan.first_sync_offset + 4 : 0);
        // The first frame's index in the stream, modulo the group: unit 47 gives 7.
        out.put8(plan.first_sync_unit % kLpcmFramesPerGroup);
        out.put8(kLpcmFormat);
        out.put8(kLpcmNoDynamicRange);
    }
    sector_.insert(sector_.end(), payload_.begin(), payload_.end());
    if (shortfall > 6) put_padding_packet(out, mpeg2_, shortfall - 6);
    // Added after every audio packet, not only on VCD, whenever the setting is on.
    if (!feed.video && settings_.mux_vcd_audio_stuffing != 0) out.fill(kVcdAudioStuffing, 0x00);
}

bool SectorMultiplexer::finish() {
    context_.reporter.progress(100);
    sector_.clear();
    ByteSink out(sector_);
    if (is_vcd() || is_dvd()) {
        // The closing pack's SCR is the next sector's, including any VBR jump still pending.
        put_pack_header(out, mpeg2_, scr_ + rates_.sector_time + pending_jump_, rates_.mux_rate);
        put_padding_packet(out, mpeg2_, rates_.max_payload + (mpeg2_ ? 12 : 8));
    }
    // Program end code, written after the closing pack or alone.
    out.start_code(0xB9);
    const bool written = std::fwrite(sector_.data(), 1, sector_.size(), output_) == sector_.size();
    // errno is saved after each step, so the reason reported belongs to the first step that
    // failed.
    const int write_error = errno;
    const bool flushed = std::fflush(output_) == 0;
    const int flush_error = errno;
    const bool closed = std::fclose(output_) == 0;
    const int error = !written ? write_error : !flushed ? flush_error : errno;
    // Cleared so that the destructor does not close the file a second time.
    output_ = nullptr;
    if (!written || !flushed || !closed) {
        context_.reporter.log(strprintf("      Unable to write to program file %s: %s.",
                                        settings_.output_path.c_str(), std::strerror(error)));
        return false;
    }
    return true;
}

}  // namespace

bool multiplex(const MuxContext& context, const MultiplexInput& input) {
    bool ok = false;
    {
        // The multiplexer lives in its own scope so its units files are closed before they are
        // deleted.
        SectorMultiplexer multiplexer(context, input);
        ok = multiplexer.run();
    }
    // The units files are deleted whether the multiplex succeeded or not.
    if (!input.video_units_path.empty()) remove_temp_file(input.video_units_path);
    if (!input.audio_units_path.empty()) remove_temp_file(input.audio_units_path);
    return ok;
}

}  // namespace zentrova
