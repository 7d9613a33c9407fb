#pragma once

// A replay of the system target decoder's input buffers over a multiplexed file: bytes
// enter at the pack's mux rate from each pack's SCR on, every elementary stream has the
// buffer its packet headers declare, and each access unit leaves its buffer whole at its
// decoding time (DTS, else PTS; units without a stamp follow the one before by one frame
// period). A buffer overflows when it would hold more than its size; it underflows when an
// access unit is not completely there at its decoding time. Works on MPEG-1 system streams
// and MPEG-2 program streams; video, MPEG audio, AC-3 and LPCM streams are replayed.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "verify/program_stream_walker.h"

namespace zentrova {

struct StdStreamReplay {
    uint32_t key = 0;           // stream id, or 0xBD00 | sub-stream id for private_stream_1
    uint64_t buffer_bytes = 0;  // as the packet headers declare it
    uint64_t access_units = 0;
    uint64_t peak_fullness = 0;  // bytes, highest over the file
    int overflows = 0;           // check points at which the buffer held too much
    int underflows = 0;          // access units not complete at their decoding time
    double first_overflow_seconds = -1;
    int64_t first_underflow_unit = -1;
};

struct StdReplay {
    std::vector<StdStreamReplay> streams;
    std::vector<std::string> problems;   // one readable line per fault found, at most a few
    std::vector<uint32_t> not_replayed;  // streams of kinds the replay does not model
    bool faultless() const { return problems.empty(); }
};

struct StdReplayOptions {
    // False: only overflow is looked for (streams whose clock is known to fall behind their
    // time stamps).
    bool check_underflow = true;
    // How long after its decoding time a unit may still complete: one 90 kHz stamp unit
    // covers the rounding of the time stamps.
    double underflow_tolerance_seconds = 1.0 / 90000.0;
};

// `bytes` is the file `walked` was read from.
StdReplay replay_std_buffers(const WalkedStream& walked, std::span<const uint8_t> bytes,
                             const StdReplayOptions& options = {});

}  // namespace zentrova
