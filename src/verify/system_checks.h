#pragma once

// Checks of a system or program stream's own layer: "Packs" (the file reads as packs and
// packets to its end code), "SCR" (each pack's clock after the one before, at least the
// time the pack before takes at its mux rate), "Time stamps" (every stream's decoding
// times rising, no PTS before its DTS), "A/V start" (the first audio and video
// presentation times within 100 ms) and "STD buffers" (the decoder's input buffers
// replayed from the SCRs, time stamps and declared sizes). Positions are file offsets.

#include <span>
#include <vector>

#include "verify/stream_facts.h"
#include "verify/verify_report.h"

namespace zentrova {

std::vector<VerifyCheck> check_system_layer(const StreamFacts& facts,
                                            std::span<const uint8_t> bytes);

}  // namespace zentrova
