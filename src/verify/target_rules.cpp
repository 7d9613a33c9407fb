/*
 * Turns a target (DVD, Video CD, MPEG-1 or MPEG-2) into a list of named pass/fail checks over
 * facts already gathered about the stream. check_target_rules appends each check with add, then
 * hands it to one helper that fills it in. Every helper reports through fail, which keeps only the
 * first failure a check meets, so a check's position, where and detail name the earliest problem
 * found. A check that passes gets a summary detail instead. Pack-level checks run only when
 * needs_multiplex finds a multiplex, while the video and audio checks run on elementary streams
 * too; target Any yields an empty list.
 */
#include "verify/target_rules.h"

#include <algorithm>
#include <cmath>

#include "common/start_codes.h"
#include "verify/vbv_replay.h"

namespace zentrova {

namespace {

// One DVD pack and one Video CD sector in bytes; check_sector_sizes compares each pack, plus the
// end code after the last one, against one of these.
constexpr size_t kDvdPack = 2048;
constexpr size_t kVcdSector = 2324;
constexpr uint32_t kDvdMuxRate = 25200;        // 10.08 Mbit/s in units of 50 bytes/s
constexpr double kDvdVideoPeak = 9800000.0;    // bit/s
constexpr uint64_t kVcdVideoRateValue = 2875;  // 1150 kbit/s in units of 400 bit/s

// Records only the first failure: once passed is false, later calls return at once, so a check's
// position and detail point at the earliest fault in the order the helper walks.
void fail(VerifyCheck& check, int64_t offset, std::string where, std::string text) {
    if (!check.passed) return;
    check.passed = false;
    check.position = offset;
    check.where = std::move(where);
    check.detail = std::move(text);
}

// Pack-level checks need a system or program stream. For an elementary stream the check fails at
// offset 0 naming what was expected, e.g. "an elementary stream, not a DVD program stream", and
// the caller then skips the pack checks.
bool needs_multiplex(const StreamFacts& facts, VerifyCheck& c, const char* kind) {
    if (facts.multiplexed()) return true;
    fail(c, 0, "start", std::string("an elementary stream, not ") + kind);
    return false;
}

// Every pack one sector long; the last one may leave room for the end code.
void check_sector_sizes(const WalkedStream& w, size_t sector, VerifyCheck& c) {
    for (size_t i = 0; i < w.packs.size(); ++i) {
        const WalkedPack& pack = w.packs[i];
        const bool last = i + 1 == w.packs.size();
        // The 4-byte end code counts toward the last pack only: a final Video CD pack of 2320
        // bytes followed by the end code totals 2324 and passes.
        const size_t size = pack.size + (last && w.end_code ? 4 : 0);
        if (size != sector)
            fail(c, static_cast<int64_t>(pack.offset), "pack " + std::to_string(i),
                 std::to_string(size) + " bytes, not " + std::to_string(sector));
    }
    // The summary is written only on success, since a failure's detail already says which pack was
    // off.
    if (c.passed)
        c.detail =
            std::to_string(w.packs.size()) + " packs of " + std::to_string(sector) + " bytes";
}

// A navigation pack carries a system header and opens with a private stream 2 packet; a pack
// missing either does not count.
bool is_navigation_pack(const WalkedPack& pack) {
    return pack.system_header.has_value() && !pack.packets.empty() &&
           pack.packets.front().stream_id == kPrivateStream2Id;
}

// A navigation pack between the last video packet before a group of pictures and the
// packet that starts it.
void check_navigation(const StreamFacts& facts, VerifyCheck& c) {
    const WalkedStream& w = *facts.walked;
    // The first pack must itself be a navigation pack. This failure does not stop the
    // group-of-pictures walk below, but fail keeps it as the reported one.
    if (w.packs.empty() || !is_navigation_pack(w.packs.front()))
        fail(c, 0, "pack 0", "the stream does not open with a navigation pack");
    if (!facts.video) return;
    const VideoScan& v = *facts.video;
    // Where each group's unit begins: the sequence header right before it, if any.
    std::vector<uint64_t> gop_starts;
    // Offsets here are positions in the video elementary stream, not the file. The unit begin of
    // the group's first picture includes a sequence header right before it; if that picture index
    // is out of range, the group header's own offset is used instead.
    for (const ScannedGop& g : v.gops)
        gop_starts.push_back(g.first_picture < v.pictures.size()
                                 ? v.pictures[g.first_picture].unit_begin
                                 : g.offset);
    // next indexes the first group start not yet reached, and es counts the video payload bytes
    // seen so far. navigation_since_video is set by a navigation pack and cleared by every video
    // packet, so it tells whether one came between the previous video packet and this one.
    size_t next = 0;
    uint64_t es = 0;
    bool navigation_since_video = false;
    size_t navigation_packs = 0;
    for (const WalkedPack& pack : w.packs) {
        if (is_navigation_pack(pack)) {
            navigation_since_video = true;
            ++navigation_packs;
        }
        for (const WalkedPacket& p : pack.packets) {
            if (p.stream_id != kVideoStreamId) continue;
            // Every group start inside this packet's payload range [es, es + payload_size) is
            // settled here. With 2000-byte packets, a group at 4000 opens the third packet and
            // passes if a navigation pack preceded it, while one at 4100 starts inside the packet
            // and fails.
            while (next < gop_starts.size() && gop_starts[next] < es + p.payload_size) {
                const bool at_packet_start = gop_starts[next] == es;
                if (!at_packet_start || !navigation_since_video)
                    fail(c, static_cast<int64_t>(p.offset), "GOP " + std::to_string(next),
                         at_packet_start ? "no navigation pack before the group of pictures"
                                         : "the group of pictures starts inside a video packet");
                ++next;
            }
            es += p.payload_size;
            navigation_since_video = false;
        }
    }
    if (c.passed)
        c.detail = std::to_string(navigation_packs) + " navigation packs, " +
                   std::to_string(gop_starts.size()) + " groups of pictures";
}

// Sequence offsets are elementary-stream positions; the report wants file offsets.
int64_t first_sequence_position(const StreamFacts& facts, const ScannedSequence& q) {
    return facts.video_file_offset(q.offset);
}

// A DVD player's GOP lasts at most 36 fields at 29.97 and 30 at 25 frames per second: a
// frame picture shows two fields, three with repeat_first_field, a field picture one.
void check_dvd_gop_lengths(const StreamFacts& facts, VerifyCheck& c) {
    const VideoScan& v = *facts.video;
    // The first sequence header's rate sets the limit for every group: frame_rate_code 3 is 25
    // fps, and any other code gets the 29.97 limit.
    const bool pal = v.sequences.front().frame_rate_code == 3;
    const uint32_t limit = pal ? 30 : 36;
    for (size_t g = 0; g < v.gops.size(); ++g) {
        // A group runs up to the next group's first picture; the last group runs to the end of the
        // picture list.
        const size_t end = g + 1 < v.gops.size() ? v.gops[g + 1].first_picture : v.pictures.size();
        uint32_t fields = 0;
        for (size_t i = v.gops[g].first_picture; i < end && i < v.pictures.size(); ++i) {
            const ScannedPicture& p = v.pictures[i];
            // picture_structure 3 is a frame picture. At 25 fps, fifteen frame pictures without
            // repeat_first_field give 30 fields and pass; a sixteenth makes 32 and fails.
            fields += p.picture_structure != 3 ? 1 : (p.repeat_first_field ? 3 : 2);
        }
        if (fields > limit) {
            fail(c, facts.video_file_offset(v.gops[g].offset), "GOP " + std::to_string(g),
                 "lasts " + std::to_string(fields) + " fields; a DVD GOP lasts at most " +
                     std::to_string(limit) + (pal ? " at 25 fps" : " at 29.97 fps"));
            // Only the first overlong group is reported.
            return;
        }
    }
}

void check_dvd_video(const StreamFacts& facts, VerifyCheck& c) {
    if (!facts.video || facts.video->sequences.empty()) {
        c.detail = "no video";
        return;
    }
    for (size_t i = 0; i < facts.video->sequences.size(); ++i) {
        const ScannedSequence& q = facts.video->sequences[i];
        const bool pal = q.frame_rate_code == 3;
        const bool ntsc = q.frame_rate_code == 4;
        // Line counts are tied to the rate: 576 or 288 at 25 fps, 480 or 240 at 29.97. MPEG-1
        // allows only 352 wide, and a half-height picture must also be 352 wide, so 704x288 fails
        // while 352x288 passes.
        const bool rows_ok = pal ? (q.vertical_size == 576 || q.vertical_size == 288)
                                 : (q.vertical_size == 480 || q.vertical_size == 240);
        const uint32_t w = q.horizontal_size;
        const bool width_ok = q.mpeg2 ? (w == 720 || w == 704 || w == 352) : w == 352;
        const bool half = q.vertical_size == 288 || q.vertical_size == 240;
        const std::string where = "sequence header " + std::to_string(i);
        if (!pal && !ntsc)
            fail(c, first_sequence_position(facts, q), where,
                 "frame rate " + std::to_string(frame_rate_for_code(q.frame_rate_code)) +
                     " fps; a DVD has 25 or 29.97");
        else if (!rows_ok || !width_ok || (half && w != 352))
            fail(c, first_sequence_position(facts, q), where,
                 std::to_string(w) + "x" + std::to_string(q.vertical_size) +
                     " is not a DVD frame size at this rate");
    }
    // Runs even after a size failure, but fail keeps the first fault found. The summary describes
    // only the first sequence header.
    check_dvd_gop_lengths(facts, c);
    if (c.passed) {
        const ScannedSequence& q = facts.video->sequences.front();
        c.detail = std::to_string(q.horizontal_size) + "x" + std::to_string(q.vertical_size) +
                   (q.frame_rate_code == 3 ? " at 25 fps" : " at 29.97 fps");
    }
}

void check_video_peak(const StreamFacts& facts, double limit, VerifyCheck& c) {
    if (!facts.video || facts.video->sequences.empty()) {
        c.detail = "no video";
        return;
    }
    const VideoScan& v = *facts.video;
    const ScannedSequence& q = v.sequences.front();
    // bit_rate_value counts 400 bit/s units, so the DVD peak of 9.8 Mbit/s corresponds to a value
    // of 24500.
    const double stated = static_cast<double>(q.bit_rate_value) * 400.0;
    if (stated > limit)
        fail(c, first_sequence_position(facts, q), "sequence header 0",
             "states " + std::to_string(std::llround(stated / 1000)) + " kbit/s, more than " +
                 std::to_string(std::llround(limit / 1000)));
    std::vector<uint64_t> bits;
    for (const ScannedPicture& p : v.pictures) bits.push_back(8 * (p.unit_end - p.unit_begin));
    const double fps = frame_rate_for_code(q.frame_rate_code);
    // The measured peak sums picture sizes over consecutive, non-overlapping runs of round(fps)
    // pictures (25 at 25 fps, 30 at 29.97) and takes the largest. With fewer pictures than one run
    // it is 0.
    const uint64_t peak = peak_window_bits(bits, std::max(1, static_cast<int>(std::lround(fps))));
    // This failure has no single place, so position stays -1 and where is empty.
    if (static_cast<double>(peak) > limit)
        fail(c, -1, "", "a second of video holds " + std::to_string(peak / 1000) + " kbit");
    if (c.passed)
        c.detail = "stated " + std::to_string(std::llround(stated / 1000)) +
                   " kbit/s, peak second " + std::to_string(peak / 1000) + " kbit";
}

void check_dvd_audio(const StreamFacts& facts, VerifyCheck& c) {
    for (const AudioStreamFacts& a : facts.audio) {
        const AudioFormat& f = a.format;
        // Each audio stream must be MPEG-1 Layer II, AC-3 or LPCM at 48 kHz, and LPCM may also run
        // at 96 kHz; an AC-3 stream at 44.1 kHz fails on the rate.
        const bool kind_ok =
            (f.kind == AudioKind::MpegAudio && f.mpeg_version == 1 && f.layer == 2) ||
            f.kind == AudioKind::Ac3 || f.kind == AudioKind::Lpcm;
        const bool rate_ok =
            f.sample_rate == 48000 || (f.kind == AudioKind::Lpcm && f.sample_rate == 96000);
        if (!kind_ok || !rate_ok)
            fail(c, a.file_offset, "audio stream", f.describe() + ": not a DVD audio format");
    }
    if (c.passed)
        c.detail = facts.audio.empty() ? "no audio" : facts.audio.front().format.describe();
}

// mux_rate counts 50-byte/s units, i.e. 400 bit/s, so the limit 25200 is 10,080 kbit/s. Every pack
// is checked, and the summary gives the first pack's rate.
void check_dvd_mux_rate(const WalkedStream& w, VerifyCheck& c) {
    for (size_t i = 0; i < w.packs.size(); ++i)
        if (w.packs[i].mux_rate > kDvdMuxRate)
            fail(c, static_cast<int64_t>(w.packs[i].offset), "pack " + std::to_string(i),
                 "mux rate " + std::to_string(w.packs[i].mux_rate * 400 / 1000) +
                     " kbit/s, more than 10080");
    if (c.passed && !w.packs.empty())
        c.detail = std::to_string(w.packs.front().mux_rate * 400 / 1000) + " kbit/s";
}

void check_vcd_system_headers(const StreamFacts& facts, VerifyCheck& c) {
    const WalkedStream& w = *facts.walked;
    const bool both = facts.video.has_value() && !facts.audio.empty();
    // A stream with both video and audio needs two opening packs, each carrying a system header
    // that lists exactly one stream. With only one kind of stream, just the first pack is checked.
    const size_t needed = both ? 2 : 1;
    for (size_t i = 0; i < needed; ++i) {
        // If the stream has fewer packs than needed, the missing pack is reported at offset 0.
        if (i >= w.packs.size() || !w.packs[i].system_header ||
            w.packs[i].system_header->streams.size() != 1)
            fail(c, i < w.packs.size() ? static_cast<int64_t>(w.packs[i].offset) : 0,
                 "pack " + std::to_string(i), "no system header of one stream");
    }
    if (c.passed) c.detail = std::to_string(needed) + " system headers open the stream";
}

void check_vcd_video(const StreamFacts& facts, VerifyCheck& c) {
    if (!facts.video || facts.video->sequences.empty()) {
        c.detail = "no video";
        return;
    }
    for (size_t i = 0; i < facts.video->sequences.size(); ++i) {
        const ScannedSequence& q = facts.video->sequences[i];
        // The picture must be 352 wide. 288 lines are allowed only at 25 fps (code 3), and 240
        // lines at 29.97 (code 4) or 23.976 (code 1).
        const bool size_ok =
            q.horizontal_size == 352 &&
            ((q.vertical_size == 288 && q.frame_rate_code == 3) ||
             (q.vertical_size == 240 && (q.frame_rate_code == 4 || q.frame_rate_code == 1)));
        const std::string where = "sequence header " + std::to_string(i);
        // The branches give each sequence header one reason, tested in order: MPEG-2 first, then
        // picture size, then the stated video rate. The rate must be exactly 2875 units of 400
        // bit/s.
        if (q.mpeg2)
            fail(c, first_sequence_position(facts, q), where, "MPEG-2 video on a Video CD");
        else if (!size_ok)
            fail(c, first_sequence_position(facts, q), where,
                 std::to_string(q.horizontal_size) + "x" + std::to_string(q.vertical_size) +
                     " at " + std::to_string(frame_rate_for_code(q.frame_rate_code)) +
                     " fps is not a Video CD picture");
        else if (q.bit_rate_value != kVcdVideoRateValue)
            fail(c, first_sequence_position(facts, q), where,
                 "video rate " + std::to_string(q.bit_rate_value * 400 / 1000) +
                     " kbit/s, a Video CD has 1150");
    }
    // The DVD group-length limits apply here too: 30 fields at 25 fps, 36 at any other rate.
    check_dvd_gop_lengths(facts, c);
    if (c.passed) {
        const ScannedSequence& q = facts.video->sequences.front();
        c.detail = std::to_string(q.horizontal_size) + "x" + std::to_string(q.vertical_size) +
                   ", 1150 kbit/s";
    }
}

void check_vcd_audio(const StreamFacts& facts, VerifyCheck& c) {
    for (const AudioStreamFacts& a : facts.audio) {
        const AudioFormat& f = a.format;
        // Every audio stream must match all four values exactly; a Layer II stream at 192 kbit/s
        // fails on the rate.
        if (f.kind != AudioKind::MpegAudio || f.mpeg_version != 1 || f.layer != 2 ||
            f.sample_rate != 44100 || f.bit_rate != 224)
            fail(c, a.file_offset, "audio stream",
                 f.describe() + ": a Video CD has Layer II at 224 kbit/s and 44.1 kHz");
    }
    if (c.passed)
        c.detail = facts.audio.empty() ? "no audio" : facts.audio.front().format.describe();
}

// Passes when the first sequence header's MPEG version and, for a multiplex, the pack layer both
// match the wanted kind. Each failure names what was found instead, e.g. "MPEG-1 video" when
// MPEG-2 was wanted; an elementary stream is judged on its video alone.
void check_kind(const StreamFacts& facts, bool mpeg2, VerifyCheck& c) {
    if (facts.video && !facts.video->sequences.empty() &&
        facts.video->sequences.front().mpeg2 != mpeg2)
        fail(c, first_sequence_position(facts, facts.video->sequences.front()), "video",
             mpeg2 ? "MPEG-1 video" : "MPEG-2 video");
    if (facts.multiplexed() && facts.program_stream() != mpeg2)
        fail(c, 0, "pack 0", mpeg2 ? "an MPEG-1 system stream" : "an MPEG-2 program stream");
    if (c.passed) c.detail = mpeg2 ? "MPEG-2 throughout" : "MPEG-1 throughout";
}

}  // namespace

std::vector<VerifyCheck> check_target_rules(const StreamFacts& facts, VerifyTarget target) {
    std::vector<VerifyCheck> checks;
    checks.reserve(8);  // the references `add` returns stay valid
    // Each check starts passed, with no detail and position -1, the value used when no single
    // place applies.
    auto add = [&](const char* name) -> VerifyCheck& {
        checks.push_back(VerifyCheck{name, true, {}, -1, {}});
        return checks.back();
    };
    switch (target) {
        case VerifyTarget::Dvd: {
            VerifyCheck& packs = add("DVD packs");
            // The navigation and mux-rate checks are added only for a multiplex, so an elementary
            // stream reports fewer checks. A multiplex that is not a program stream fails here but
            // still has its pack sizes compared.
            if (needs_multiplex(facts, packs, "a DVD program stream")) {
                if (!facts.program_stream())
                    fail(packs, 0, "pack 0", "not an MPEG-2 program stream");
                check_sector_sizes(*facts.walked, kDvdPack, packs);
                check_navigation(facts, add("DVD navigation"));
                check_dvd_mux_rate(*facts.walked, add("DVD mux rate"));
            }
            // Video and audio rules run for any input, multiplexed or not.
            check_dvd_video(facts, add("DVD video"));
            check_video_peak(facts, kDvdVideoPeak, add("DVD video peak"));
            check_dvd_audio(facts, add("DVD audio"));
            break;
        }
        case VerifyTarget::Vcd: {
            VerifyCheck& sectors = add("VCD sectors");
            if (needs_multiplex(facts, sectors, "a Video CD system stream")) {
                // A Video CD wants an MPEG-1 system stream, so a program stream fails the sector
                // check, though the sizes are still compared.
                if (facts.program_stream())
                    fail(sectors, 0, "pack 0", "an MPEG-2 program stream, not MPEG-1");
                check_sector_sizes(*facts.walked, kVcdSector, sectors);
                check_vcd_system_headers(facts, add("VCD system headers"));
            }
            check_vcd_video(facts, add("VCD video"));
            check_vcd_audio(facts, add("VCD audio"));
            break;
        }
        case VerifyTarget::Mpeg1:
            check_kind(facts, false, add("MPEG-1"));
            break;
        case VerifyTarget::Mpeg2:
            check_kind(facts, true, add("MPEG-2"));
            break;
        case VerifyTarget::Any:
            break;
    }
    return checks;
}

}  // namespace zentrova
