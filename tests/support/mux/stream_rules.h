#pragma once

#include <cstdint>
#include <vector>

#include "common/system_type.h"
#include "verify/program_stream_walker.h"
#include "verify/std_buffer_replay.h"

namespace zentrova::testing {

// What a multiplexed file was made from.
struct ExpectedStreams {
    SystemType type = SystemType::Mpeg1;
    bool vbr = false;  // vbr_requested: the clock may jump, no padding sectors
    // The elementary stream bytes the packets must carry, in order; empty when absent.
    // For audio that excludes the encoder's trailing zero byte.
    std::vector<uint8_t> video;
    std::vector<uint8_t> audio;
    bool ac3 = false;
    bool lpcm = false;  // audio in private_stream_1 as LPCM
    // Packets arrive before their decoding time. Whole sectors per second round the
    // clock down, so a stream at a low computed rate (audio only) falls behind slowly.
    bool on_time = true;
};

// Replays the decoder's input buffers (std_buffer_replay.h) and adds a failure for every
// overflow and underflow found.
void expect_std_buffers_kept(const WalkedStream& walked, const std::vector<uint8_t>& output,
                             bool check_underflow = true);

// Checks every structural rule of our system and program streams on `output` and adds a
// GoogleTest failure for each one broken: sector sizes and the end code, the elementary
// streams carried whole, the clock (one sector time per sector for CBR, never falling),
// time stamps rising and never late, STD buffer fields, VCD's two system headers, sector
// 3 and audio stuffing, DVD's navigation packs and I-picture alignment, and the decoder's buffers
// replayed. Returns the walk.
WalkedStream expect_stream_rules(const std::vector<uint8_t>& output,
                                 const ExpectedStreams& expected);

}  // namespace zentrova::testing
