#include "verify/std_buffer_replay.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include "common/start_codes.h"

namespace zentrova {
namespace {

constexpr double kTicksPerSecond = 27000000.0;  // system clock
constexpr double kStampTicks = 300.0;           // one 90 kHz time stamp unit
constexpr size_t kMaxProblemLines = 8;

// One stream's packets as they arrive, and its access units.
struct Arrival {
    double begin = 0, end = 0;  // ticks of the first and last payload byte
    uint64_t before = 0;        // stream bytes that arrived in earlier packets
    uint64_t size = 0;
    bool stamped = false;
    double stamp = 0;  // ticks: DTS, else PTS
};

struct AccessUnit {
    uint64_t begin = 0;   // first byte in the stream, headers included
    uint64_t anchor = 0;  // the byte a time stamp refers to (picture start code, sync word)
    double duration = 0;  // ticks to the next unit, for units without a stamp
    double time = -1;     // decoding time in ticks
};

struct StreamState {
    uint64_t buffer_bytes = 0;
    std::vector<Arrival> arrivals;
    uint64_t size = 0;               // stream bytes so far
    std::vector<uint8_t> data;       // private_stream_1 sub-streams only: the walk joins those
    std::span<const uint8_t> bytes;  // the whole elementary stream
    uint32_t lpcm_format = 0;
};

double video_frame_ticks(int frame_rate_code) {
    static const double rates[] = {0,  24000.0 / 1001, 24, 25, 30000.0 / 1001, 30,
                                   50, 60000.0 / 1001, 60};
    if (frame_rate_code < 1 || frame_rate_code > 8) return 0;
    return kTicksPerSecond / rates[frame_rate_code];
}

// Pictures: a unit starts at the first sequence or group header before its picture start
// code (the first one at byte 0) and runs to the next unit.
std::vector<AccessUnit> video_units(std::span<const uint8_t> d) {
    std::vector<AccessUnit> units;
    double frame = 0;
    int64_t pending = -1;
    for (size_t i = 0; i + 3 < d.size(); ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
        const uint8_t code = d[i + 3];
        if (code == kSequenceHeaderCode && i + 7 < d.size() && frame == 0)
            frame = video_frame_ticks(d[i + 7] & 15);
        if ((code == kSequenceHeaderCode || code == kGroupStartCode) && pending < 0)
            pending = static_cast<int64_t>(i);
        if (code == 0x00) {
            AccessUnit u;
            u.begin = units.empty() ? 0 : pending >= 0 ? static_cast<uint64_t>(pending) : i;
            u.anchor = i;
            units.push_back(u);
            pending = -1;
        }
        i += 3;
    }
    for (AccessUnit& u : units) u.duration = frame;
    return units;
}

// Layer I/II/III frames of MPEG-1 audio, found from their headers one after another.
std::vector<AccessUnit> mpeg_audio_units(std::span<const uint8_t> d) {
    static const int kbps_layer2[] = {0,   32,  48,  56,  64,  80,  96, 112,
                                      128, 160, 192, 224, 256, 320, 384};
    static const int rates[] = {44100, 48000, 32000};
    std::vector<AccessUnit> units;
    size_t pos = 0;
    while (pos + 4 <= d.size()) {
        if (d[pos] != 0xFF || (d[pos + 1] & 0xE0) != 0xE0) break;
        const int bitrate_index = d[pos + 2] >> 4;
        const int rate_index = (d[pos + 2] >> 2) & 3;
        const int padding = (d[pos + 2] >> 1) & 1;
        if (bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) break;
        const int rate = rates[rate_index];
        AccessUnit u;
        u.begin = u.anchor = pos;
        u.duration = 1152.0 * kTicksPerSecond / rate;
        units.push_back(u);
        pos += static_cast<size_t>(144 * kbps_layer2[bitrate_index] * 1000 / rate + padding);
    }
    return units;
}

// AC-3 frames: the size in 16-bit words by sample rate and frame size code.
std::vector<AccessUnit> ac3_units(std::span<const uint8_t> d) {
    static const int kbps[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                               192, 224, 256, 320, 384, 448, 512, 576, 640};
    static const int rates[] = {48000, 44100, 32000};
    std::vector<AccessUnit> units;
    size_t pos = 0;
    while (pos + 5 <= d.size() && d[pos] == 0x0B && d[pos + 1] == 0x77) {
        const int fscod = d[pos + 4] >> 6;
        const int frmsizecod = d[pos + 4] & 0x3F;
        if (fscod == 3 || frmsizecod / 2 >= 19) break;
        const int rate = kbps[frmsizecod / 2];
        const int words = fscod == 0   ? rate * 2
                          : fscod == 2 ? rate * 3
                                       : rate * 1000 * 1536 / 44100 / 16 + (frmsizecod & 1);
        AccessUnit u;
        u.begin = u.anchor = pos;
        u.duration = 1536.0 * kTicksPerSecond / rates[fscod];
        units.push_back(u);
        pos += static_cast<size_t>(words) * 2;
    }
    return units;
}

// LPCM frames of 1/600 s: 80 sample frames at 48 kHz, 160 at 96 kHz.
std::vector<AccessUnit> lpcm_units(std::span<const uint8_t> d, uint32_t format) {
    static const int bits[] = {16, 20, 24, 0};
    const int sample_bits = bits[(format >> 6) & 3];
    const int samples = ((format >> 4) & 3) == 1 ? 160 : 80;
    const int channels = static_cast<int>(format & 7) + 1;
    const uint64_t frame_bytes = static_cast<uint64_t>(samples * channels * sample_bits / 8);
    std::vector<AccessUnit> units;
    if (frame_bytes == 0) return units;
    for (uint64_t pos = 0; pos < d.size(); pos += frame_bytes) {
        AccessUnit u;
        u.begin = u.anchor = pos;
        u.duration = kTicksPerSecond / 600.0;
        units.push_back(u);
    }
    return units;
}

// A stamp belongs to the first unit whose anchor lies in the packet; units without one
// follow their neighbours by their duration.
void assign_times(std::vector<AccessUnit>& units, const std::vector<Arrival>& arrivals) {
    size_t u = 0;
    for (const Arrival& a : arrivals) {
        while (u < units.size() && units[u].anchor < a.before) ++u;
        if (u < units.size() && units[u].anchor < a.before + a.size && a.stamped)
            units[u].time = a.stamp;
    }
    size_t first = 0;
    while (first < units.size() && units[first].time < 0) ++first;
    if (first == units.size()) return;
    for (size_t i = first; i-- > 0;) units[i].time = units[i + 1].time - units[i].duration;
    for (size_t i = first + 1; i < units.size(); ++i)
        if (units[i].time < 0) units[i].time = units[i - 1].time + units[i - 1].duration;
}

// Bytes of the stream in the buffer's input by `time` (packets arrive in order).
double arrived_by(const std::vector<Arrival>& arrivals, double time) {
    const auto next = std::partition_point(arrivals.begin(), arrivals.end(),
                                           [&](const Arrival& a) { return a.begin <= time; });
    if (next == arrivals.begin()) return 0;
    const Arrival& a = *(next - 1);
    if (a.end <= time || a.end == a.begin) return static_cast<double>(a.before + a.size);
    return static_cast<double>(a.before) +
           static_cast<double>(a.size) * (time - a.begin) / (a.end - a.begin);
}

// Bytes as a whole number; a damaged file's times can make a fullness negative or huge.
uint64_t whole_bytes(double bytes) {
    if (!(bytes > 0)) return 0;
    return bytes >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(bytes + 0.5);
}

std::string stream_name(uint32_t key) {
    char text[32];
    std::snprintf(text, sizeof text, key > 0xFF ? "0xBD/0x%02X" : "0x%02X", key & 0xFF);
    return text;
}

// Each stream's packets as they arrive, keyed by stream id (0xBD00 | sub-stream id for
// private stream 1).
std::map<uint32_t, StreamState> gather_arrivals(const WalkedStream& walked,
                                                std::span<const uint8_t> bytes) {
    std::map<uint32_t, StreamState> streams;
    for (const WalkedPack& pack : walked.packs) {
        if (pack.mux_rate == 0) continue;
        const double ticks_per_byte = kTicksPerSecond / (pack.mux_rate * 50.0);
        // The SCR is the time at which its own last byte arrives.
        const size_t scr_end = pack.offset + (pack.mpeg2 ? 10 : 9);
        for (const WalkedPacket& p : pack.packets) {
            if (p.stream_id == kPaddingStreamId || p.stream_id == kPrivateStream2Id)
                continue;  // padding, navigation
            const uint32_t key =
                p.stream_id == kPrivateStream1Id ? (0xBD00u | p.substream_id) : p.stream_id;
            StreamState& s = streams[key];
            if (p.buffer_fields && s.buffer_bytes == 0)
                s.buffer_bytes =
                    static_cast<uint64_t>(p.buffer_size) * (p.buffer_scale ? 1024 : 128);
            if (p.stream_id == kPrivateStream1Id) s.lpcm_format = p.lpcm_format;
            Arrival a;
            a.begin = pack.scr_ticks() +
                      (static_cast<double>(p.payload_offset) - static_cast<double>(scr_end)) *
                          ticks_per_byte;
            a.end = a.begin + static_cast<double>(p.payload_size) * ticks_per_byte;
            a.before = s.size;
            a.size = p.payload_size;
            a.stamped = p.has_pts || p.has_dts;
            a.stamp = static_cast<double>(p.has_dts ? p.dts : p.pts) * kStampTicks;
            s.arrivals.push_back(a);
            s.size += p.payload_size;
            // Other streams are read from the walk's own copy, without a second one.
            if (p.stream_id == kPrivateStream1Id)
                s.data.insert(
                    s.data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p.payload_offset),
                    bytes.begin() + static_cast<std::ptrdiff_t>(p.payload_offset + p.payload_size));
        }
    }
    return streams;
}

// The access units of one stream, by its kind; none for a kind the replay does not know.
std::vector<AccessUnit> units_of(uint32_t key, const StreamState& s) {
    if (key >= 0xE0 && key <= 0xEF) return video_units(s.bytes);
    if (key >= 0xC0 && key <= 0xDF) return mpeg_audio_units(s.bytes);
    if ((key & 0xFFF8) == 0xBDA0) return lpcm_units(s.bytes, s.lpcm_format);
    if ((key & 0xFFF8) == 0xBD80) return ac3_units(s.bytes);
    return {};
}

// One stream's buffer through time: each unit leaves whole at its decoding time, bytes come
// in at the multiplex rate.
class StreamReplayer {
  public:
    StreamReplayer(uint32_t key, const StreamState& s, const std::vector<AccessUnit>& units,
                   const StdReplayOptions& options, std::vector<std::string>& problems)
        : key_(key), s_(s), units_(units), options_(options), problems_(problems) {
        r_.key = key;
        r_.buffer_bytes = s.buffer_bytes;
        r_.access_units = units.size();
    }

    StdStreamReplay run() {
        if (s_.buffer_bytes == 0) problem(stream_name(key_) + ": no packet declares a buffer size");
        // The buffer is fullest at the end of a packet or just before a removal.
        for (const Arrival& a : s_.arrivals)
            check_fullness(a.end, static_cast<double>(a.before + a.size) -
                                      static_cast<double>(removed_before(a.end, true)));
        for (size_t i = 0; i < units_.size(); ++i) {
            const double t = units_[i].time;
            check_fullness(
                t, arrived_by(s_.arrivals, t) - static_cast<double>(removed_before(t, false)));
            check_underflow(i, t);
        }
        return r_;
    }

  private:
    void problem(const std::string& line) {
        if (problems_.size() < kMaxProblemLines) problems_.push_back(line);
    }

    // A unit's end is where the next begins.
    uint64_t unit_end(size_t i) const {
        return i + 1 < units_.size() ? units_[i + 1].begin : s_.bytes.size();
    }

    // Decoding times rise through the stream, so the units gone by a time are a prefix.
    uint64_t removed_before(double time, bool inclusive) const {
        const auto gone = std::partition_point(
            units_.begin(), units_.end(),
            [&](const AccessUnit& u) { return u.time < time || (inclusive && u.time == time); });
        return gone == units_.begin() ? 0
                                      : unit_end(static_cast<size_t>(gone - units_.begin()) - 1);
    }

    void check_fullness(double time, double fullness) {
        r_.peak_fullness = std::max(r_.peak_fullness, whole_bytes(fullness));
        if (s_.buffer_bytes == 0 || fullness <= static_cast<double>(s_.buffer_bytes) + 0.5) return;
        if (r_.overflows++ == 0) {
            r_.first_overflow_seconds = time / kTicksPerSecond;
            problem(stream_name(key_) + ": buffer overflow at " +
                    std::to_string(time / kTicksPerSecond) + " s (" +
                    std::to_string(whole_bytes(fullness)) + " of " +
                    std::to_string(s_.buffer_bytes) + " bytes)");
        }
    }

    void check_underflow(size_t i, double t) {
        const double late = options_.underflow_tolerance_seconds * kTicksPerSecond;
        const double arrived = arrived_by(s_.arrivals, t + late);
        if (!options_.check_underflow || arrived + 0.5 >= static_cast<double>(unit_end(i))) return;
        if (r_.underflows++ == 0) {
            r_.first_underflow_unit = static_cast<int64_t>(i);
            problem(stream_name(key_) + ": buffer underflow: access unit " + std::to_string(i) +
                    " is not complete at its decoding time " + std::to_string(t / kTicksPerSecond) +
                    " s (" + std::to_string(whole_bytes(arrived)) + " of " +
                    std::to_string(unit_end(i)) + " bytes there)");
        }
    }

    uint32_t key_;
    const StreamState& s_;
    const std::vector<AccessUnit>& units_;
    const StdReplayOptions& options_;
    std::vector<std::string>& problems_;
    StdStreamReplay r_;
};

}  // namespace

StdReplay replay_std_buffers(const WalkedStream& walked, std::span<const uint8_t> bytes,
                             const StdReplayOptions& options) {
    StdReplay replay;
    std::map<uint32_t, StreamState> streams = gather_arrivals(walked, bytes);
    for (auto& [key, s] : streams) {
        if (key > 0xFF)
            s.bytes = s.data;
        else if (const auto it = walked.payloads.find(static_cast<uint8_t>(key));
                 it != walked.payloads.end())
            s.bytes = it->second;
        std::vector<AccessUnit> units = units_of(key, s);
        if (units.empty()) {
            replay.not_replayed.push_back(key);
            continue;
        }
        assign_times(units, s.arrivals);
        replay.streams.push_back(StreamReplayer(key, s, units, options, replay.problems).run());
    }
    return replay;
}

}  // namespace zentrova
