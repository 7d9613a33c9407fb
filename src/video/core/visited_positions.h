#pragma once

// The whole-sample positions a motion search has measured, so that a walk that comes back
// to one does not measure it again. Once N are held, later positions are measured each time
// they come up: a second measurement gives the same cost, which never moves the best.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace zentrova {

template <size_t N>
class VisitedPositions {
  public:
    // True the first time (x, y) is offered (or when no more positions fit).
    bool first_visit(int x, int y) {
        const int key = (x << 16) ^ (y & 0xFFFF);
        // Open addressing over a table twice the size, slots marked used in a bit mask so
        // that nothing needs clearing: nearby positions fall into different slots.
        size_t slot = static_cast<size_t>(x + 11 * y) & (kSlots - 1);
        while (used_[slot / 64] >> (slot % 64) & 1) {
            if (keys_[slot] == key) return false;
            slot = (slot + 1) & (kSlots - 1);
        }
        if (count_ < N) {
            keys_[slot] = key;
            used_[slot / 64] |= uint64_t{1} << (slot % 64);
            ++count_;
        }
        return true;
    }

  private:
    static constexpr size_t kSlots = std::bit_ceil(2 * N);
    std::array<int, kSlots> keys_;
    std::array<uint64_t, (kSlots + 63) / 64> used_{};
    size_t count_ = 0;
};

// The small diamond walk of the whole-sample searches: the four neighbours of the best
// position so far, again from wherever the best moves, for at most `steps` rounds.
// `try_position(x, y)` measures a position and returns whether it became the best, which
// moves best_x / best_y.
template <typename TryPosition>
void walk_diamond(int steps, const int& best_x, const int& best_y, TryPosition&& try_position) {
    for (int step = 0; step < steps; ++step) {
        const int cx = best_x, cy = best_y;
        bool moved = false;
        moved |= try_position(cx - 1, cy);
        moved |= try_position(cx + 1, cy);
        moved |= try_position(cx, cy - 1);
        moved |= try_position(cx, cy + 1);
        if (!moved) break;
    }
}

}  // namespace zentrova
