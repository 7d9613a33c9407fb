/*
 * Runs the multiplex checks on a walked system or program stream: pack structure, SCR progression,
 * per-stream time stamp order with the audio/video start gap, and a replay of the decoder input
 * buffers. The pack, SCR and time stamp checks report through fail, which keeps only the first
 * fault of each. Each check reads the walk on its own, and only the buffer replay also needs the
 * file bytes.
 */
#include "verify/system_checks.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "common/start_codes.h"
#include "verify/std_buffer_replay.h"

namespace zentrova {

namespace {

constexpr double kSystemClock = 27000000.0;
constexpr double kStartOffsetLimit = 0.1;  // seconds between the first audio and video

void fail(VerifyCheck& check, size_t offset, std::string where, std::string text) {
    // Once a check has failed, later calls leave its position, place and text alone.
    if (!check.passed) return;
    check.passed = false;
    check.position = static_cast<int64_t>(offset);
    check.where = std::move(where);
    check.detail = std::move(text);
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", value);
    return text;
}

void check_packs(const WalkedStream& w, VerifyCheck& c) {
    // Because the first fail sticks, a walk error outranks missing packs, which in turn outranks a
    // missing end code.
    if (!w.error.empty()) fail(c, w.packs.empty() ? 0 : w.packs.back().offset, "", w.error);
    if (w.packs.empty()) fail(c, 0, "", "no packs");
    if (!w.end_code) fail(c, 0, "end", "no end code");
    if (c.passed) {
        size_t packets = 0;
        for (const WalkedPack& p : w.packs) packets += p.packets.size();
        // Passing implies that at least one pack exists. mux_rate counts 50-byte units per second,
        // 400 bits each, so for example 3528 gives 1411 kbit/s.
        c.detail = std::to_string(w.packs.size()) + " packs, " + std::to_string(packets) +
                   " packets, mux rate " + std::to_string(w.packs.front().mux_rate * 400 / 1000) +
                   " kbit/s";
    }
}

void check_clock(const WalkedStream& w, VerifyCheck& c) {
    for (size_t i = 1; i < w.packs.size(); ++i) {
        const WalkedPack& before = w.packs[i - 1];
        const WalkedPack& pack = w.packs[i];
        const double step = pack.scr_ticks() - before.scr_ticks();
        // The pack before needs its bytes' time at its rate (a tick of rounding allowed).
        const double needed = before.mux_rate > 0 ? static_cast<double>(before.size) *
                                                        kSystemClock / (before.mux_rate * 50.0)
                                                  : 0;
        // needed is the earlier pack's size divided by its byte rate, in 27 MHz ticks. For
        // example, 2324 bytes at mux_rate 3528 (176400 B/s) need about 355714 ticks, so the next
        // SCR must be at least 355414 ticks later. A zero mux_rate leaves only the order test.
        if (step <= 0)
            fail(c, pack.offset, "pack " + std::to_string(i),
                 "SCR " + seconds(pack.scr_ticks() / kSystemClock) +
                     " not after the pack before (" + seconds(before.scr_ticks() / kSystemClock) +
                     ")");
        else if (step + 300 < needed)
            fail(c, pack.offset, "pack " + std::to_string(i),
                 "SCR " + seconds(pack.scr_ticks() / kSystemClock) +
                     " comes before the pack before has arrived at its mux rate");
    }
    if (c.passed && !w.packs.empty())
        c.detail = "from " + seconds(w.packs.front().scr_ticks() / kSystemClock) + " to " +
                   seconds(w.packs.back().scr_ticks() / kSystemClock);
}

uint32_t stream_key(const WalkedPacket& p) {
    return p.stream_id == kPrivateStream1Id ? (0xBD00u | p.substream_id) : p.stream_id;
}

void check_stamps(const WalkedStream& w, VerifyCheck& stamps, VerifyCheck& start) {
    std::map<uint32_t, uint64_t> last;  // decoding time by stream
    double first_video = -1, first_audio = -1;
    size_t stamped = 0;
    for (const WalkedPack& pack : w.packs) {
        for (const WalkedPacket& p : pack.packets) {
            // Only packets carrying a PTS count; padding and navigation packets are skipped.
            if (p.stream_id == kPaddingStreamId || p.stream_id == kPrivateStream2Id || !p.has_pts)
                continue;
            ++stamped;
            const uint32_t key = stream_key(p);
            const uint64_t decode = p.has_dts ? p.dts : p.pts;
            char name[16];
            std::snprintf(name, sizeof name, key > 0xFF ? "0xBD/0x%02X" : "0x%02X", key & 0xFF);
            if (p.has_dts && p.pts < p.dts)
                fail(stamps, p.offset, std::string("stream ") + name, "PTS before DTS");
            // Decoding times must rise strictly for each stream key, so an equal time fails.
            if (const auto it = last.find(key); it != last.end() && decode <= it->second)
                fail(stamps, p.offset, std::string("stream ") + name,
                     "decoding time " + seconds(static_cast<double>(decode) / 90000.0) +
                         " not after the one before (" +
                         seconds(static_cast<double>(it->second) / 90000.0) + ")");
            last[key] = decode;
            const double pts = static_cast<double>(p.pts) / 90000.0;
            // Video is 0xE0–0xEF; the first stamped packet of any other stream, private
            // sub-streams included, sets the audio start.
            if (p.stream_id >= 0xE0 && p.stream_id <= 0xEF) {
                if (first_video < 0) first_video = pts;
            } else if (first_audio < 0) {
                first_audio = pts;
            }
        }
    }
    if (stamps.passed)
        stamps.detail = std::to_string(stamped) + " stamped packets in " +
                        std::to_string(last.size()) + " streams";
    // For example, video at 0.500 s and audio at 0.650 s give 0.150, past the 0.1 limit, so the
    // check fails with no position. With either side missing, it passes.
    if (first_video >= 0 && first_audio >= 0) {
        const double offset = first_audio - first_video;
        start.detail = "audio starts " + seconds(offset) + " after video";
        if (std::abs(offset) > kStartOffsetLimit) {
            start.passed = false;
            start.where = "first time stamps";
        }
    } else {
        start.detail = "one stream only";
    }
}

void check_std(const StreamFacts& facts, std::span<const uint8_t> bytes, VerifyCheck& c) {
    const WalkedStream& w = *facts.walked;
    // Uses default options, so underflow is checked with one 90 kHz unit of tolerance.
    const StdReplay replay = replay_std_buffers(w, bytes);
    for (const StdStreamReplay& s : replay.streams) {
        // Only the first faulty stream sets where, naming the underflowing unit when there is one,
        // and otherwise the overflow.
        if (s.overflows == 0 && s.underflows == 0) continue;
        c.passed = false;
        char name[16];
        std::snprintf(name, sizeof name, s.key > 0xFF ? "0xBD/0x%02X" : "0x%02X", s.key & 0xFF);
        if (s.underflows > 0) {
            c.where = std::string("stream ") + name + ", access unit " +
                      std::to_string(s.first_underflow_unit);
        } else {
            // The overflow shows in the first pack that arrives after it.
            c.where = std::string("stream ") + name;
            // If no pack's SCR reaches the overflow time, position stays unset.
            for (size_t i = 0; i < w.packs.size(); ++i)
                if (w.packs[i].scr_ticks() >= s.first_overflow_seconds * kSystemClock) {
                    c.position = static_cast<int64_t>(w.packs[i].offset);
                    c.where += ", pack " + std::to_string(i);
                    break;
                }
        }
        break;
    }
    // Problems also include streams with no declared buffer size, so the check can fail here with
    // no where; the detail is always the first line.
    if (!replay.problems.empty()) {
        c.passed = false;
        c.detail = replay.problems.front();
    }
    if (c.passed) {
        std::string text;
        for (const StdStreamReplay& s : replay.streams) {
            char line[64];
            // Keys print as a single hex number, for example 0xE0 or 0xBD80.
            std::snprintf(line, sizeof line, "%s0x%X peak %llu of %llu bytes",
                          text.empty() ? "" : ", ", s.key,
                          static_cast<unsigned long long>(s.peak_fullness),
                          static_cast<unsigned long long>(s.buffer_bytes));
            text += line;
        }
        c.detail = text.empty() ? "no streams replayed" : text;
    }
}

}  // namespace

std::vector<VerifyCheck> check_system_layer(const StreamFacts& facts,
                                            std::span<const uint8_t> bytes) {
    // All five checks start passed with no position; check_stamps fills two of them, and
    // facts.walked must be set.
    VerifyCheck packs{"Packs", true, {}, -1, {}};
    VerifyCheck clock{"SCR", true, {}, -1, {}};
    VerifyCheck stamps{"Time stamps", true, {}, -1, {}};
    VerifyCheck start{"A/V start", true, {}, -1, {}};
    VerifyCheck buffers{"STD buffers", true, {}, -1, {}};
    const WalkedStream& w = *facts.walked;
    check_packs(w, packs);
    check_clock(w, clock);
    check_stamps(w, stamps, start);
    check_std(facts, bytes, buffers);
    return {packs, clock, stamps, start, buffers};
}

}  // namespace zentrova
