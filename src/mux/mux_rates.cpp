#include "mux/mux_rates.h"

#include <algorithm>
#include <cmath>

#include "mux/audio_frame_tables.h"
#include "mux/timecode.h"

namespace zentrova {

MuxRates compute_mux_rates(const EncodingSettings& settings, const VideoStreamInfo* video,
                           const AudioStreamInfo* audio) {
    MuxRates rates;
    if (video != nullptr) {
        if (settings.mux_vbr != 0) {
            rates.video_rate = video->computed_bit_rate * 50.0;
        } else {
            const uint32_t bit_rate =
                video->bit_rate != 0 ? video->bit_rate : video->computed_bit_rate;
            rates.video_rate = bit_rate * 50.0;
            if (settings.vbr_requested != 0 && settings.mux_rate_fixed == 0)
                rates.video_rate += std::floor(rates.video_rate * 0.25);
        }
    }
    if (audio != nullptr) {
        if (audio->lpcm)
            rates.audio_rate = audio->bitrate_index * 125.0;
        else if (audio->is_ac3())
            rates.audio_rate = audio->bitrate_index * 128.0;
        else
            rates.audio_rate = mpeg_audio_bit_rate_kbps(audio->layer, audio->bitrate_index) * 125.0;
    }

    const bool mpeg2 = static_cast<int32_t>(settings.mux_system_type) >= 2;
    const uint32_t packets = static_cast<uint32_t>(std::max(1, settings.mux_packets_per_pack));
    const uint32_t sector = static_cast<uint32_t>(settings.mux_sector_size);
    rates.payload_per_sector = mpeg2 ? sector - 22 * packets - 14 : sector - 18 * packets - 12;
    rates.max_payload = rates.payload_per_sector / packets;
    rates.min_payload = settings.mux_system_type == SystemType::Vcd ? rates.max_payload - 15
                                                                    : rates.max_payload + 5;

    const double bytes_per_second =
        std::ceil((rates.video_rate + rates.audio_rate) * sector / rates.payload_per_sector);
    rates.computed_mux_rate = static_cast<uint32_t>(std::ceil(bytes_per_second / 50.0));
    rates.mux_rate = rates.computed_mux_rate;
    if (settings.mux_rate_fixed != 0) {
        rates.mux_rate = static_cast<uint32_t>(settings.mux_rate_fixed);
        rates.fixed_rate_too_low = rates.mux_rate < rates.computed_mux_rate;
    }
    // At least one sector per second, so that a damaged stream stating a tiny bit rate
    // still gives a finite clock.
    const uint32_t one_sector_per_second = (sector + 49) / 50;
    rates.mux_rate = std::max(rates.mux_rate, one_sector_per_second);
    rates.sectors_per_second = rates.mux_rate * 50 / sector;
    rates.sector_time = kTicksPerSecond / rates.sectors_per_second;
    return rates;
}

namespace {

// The share of sectors the audio rate needs: while video is sent, the audio that falls due
// meanwhile takes sectors of its own.
double audio_sector_share(const MuxRates& rates) {
    return rates.audio_rate * rates.sector_time / kTicksPerSecond / std::max(1u, rates.min_payload);
}

}  // namespace

double default_start_delay(const MuxRates& rates, uint32_t start_sectors,
                           uint32_t first_audio_length, uint32_t first_video_length) {
    const double unit_sectors =
        std::ceil(static_cast<double>(first_audio_length) / rates.min_payload +
                  static_cast<double>(first_video_length) / rates.max_payload);
    // The audio's share of the sectors stretches the start-up.
    const double audio_share = audio_sector_share(rates);
    const double sectors = (unit_sectors + start_sectors + 1) / std::max(0.5, 1.0 - audio_share);
    return std::ceil(sectors) * rates.sector_time;
}

double variable_rate_start_delay(const MuxRates& rates, uint32_t start_sectors,
                                 const std::vector<uint32_t>& unit_lengths,
                                 double unit_period_ticks) {
    const double audio_share = audio_sector_share(rates);
    // Video bytes carried per tick when every sector the audio leaves takes video.
    const double video_bytes_per_tick =
        rates.max_payload * (1.0 - std::min(0.5, audio_share)) / rates.sector_time;
    // Unit k may go from k periods after the start (its decoding time less the delay), after
    // the unit before it; it must be whole by its decoding time, the delay later.
    double arrived = 0, needed = 0;
    for (size_t k = 0; k < unit_lengths.size(); ++k) {
        const double may_start = static_cast<double>(k) * unit_period_ticks;
        arrived = std::max(arrived, may_start) + unit_lengths[k] / video_bytes_per_tick;
        needed = std::max(needed, arrived - may_start);
    }
    // Whole sectors, the start sectors, a sector the audio may take first and the last
    // sector's arrival on top.
    return (std::ceil(needed / rates.sector_time) + start_sectors + 2) * rates.sector_time;
}

}  // namespace zentrova
