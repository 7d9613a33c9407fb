#pragma once

#include <cstdint>
#include <vector>

#include "common/encoding_settings.h"
#include "mux/stream_info.h"

namespace zentrova {

// Rates and sizes that follow from the settings and the scanned streams.
struct MuxRates {
    double video_rate = 0;            // bytes/s
    double audio_rate = 0;            // bytes/s
    uint32_t payload_per_sector = 0;  // u
    uint32_t max_payload = 0;         // video packet payload
    uint32_t min_payload = 0;         // audio packet payload
    uint32_t computed_mux_rate = 0;   // units of 50 bytes/s
    uint32_t mux_rate = 0;            // the rate written into the stream
    bool fixed_rate_too_low = false;  // the fixed rate is below the computed one
    uint32_t sectors_per_second = 0;
    double sector_time = 0;  // 27 MHz ticks
};

// Null stream infos stand for absent streams.
MuxRates compute_mux_rates(const EncodingSettings& settings, const VideoStreamInfo* video,
                           const AudioStreamInfo* audio);

// Start-up delay in ticks that lets the first audio and video units arrive at the mux rate:
// the start sectors (system headers, DVD's navigation pack) go first, and a unit is whole
// only when its last sector has arrived, so both count beside the units' own sectors. The
// clock advances by whole sector times, which the sector time already rounds.
double default_start_delay(const MuxRates& rates, uint32_t start_sectors,
                           uint32_t first_audio_length, uint32_t first_video_length);

// The delay in ticks that a variable-rate multiplex, which sends a unit no earlier than its
// decoding time less the delay, needs so that every unit is whole at its decoding time: the
// video's share of the sectors must have carried all units up to each one by then.
double variable_rate_start_delay(const MuxRates& rates, uint32_t start_sectors,
                                 const std::vector<uint32_t>& unit_lengths,
                                 double unit_period_ticks);

}  // namespace zentrova
