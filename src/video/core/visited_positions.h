#pragma once

// The whole-sample positions a motion search has measured, so that a walk that comes back
// to one does not measure it again. Positions within 16 of the centre given at construction
// (where walks spend their steps) are one bit each in a square of 32 x 32; others go to a
// small hash table. Once N of those are held, later ones are measured each time they come
// up: a second measurement gives the same cost, which never moves the best.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace zentrova {

template <size_t N>
class VisitedPositions {
  public:
    VisitedPositions() = default;
    VisitedPositions(int centre_x, int centre_y) : near_x_(centre_x - 16), near_y_(centre_y - 16) {}

    // True the first time (x, y) is offered (or when no more positions fit).
    bool first_visit(int x, int y) {
        const unsigned nx = static_cast<unsigned>(x - near_x_);
        const unsigned ny = static_cast<unsigned>(y - near_y_);
        if ((nx | ny) < 32) {
            const uint32_t bit = uint32_t{1} << nx;
            uint32_t& line = near_[ny];
            if (line & bit) return false;
            line |= bit;
            return true;
        }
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
    int near_x_ = -16;  // the square's first column and line
    int near_y_ = -16;
    std::array<uint32_t, 32> near_{};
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
