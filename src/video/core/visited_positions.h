#pragma once

// The whole-sample positions a motion search has measured, so that a walk that comes back
// to one does not measure it again. Once N are held, later positions are measured each time
// they come up: a second measurement gives the same cost, which never moves the best.

#include <array>
#include <cstddef>

namespace zentrova {

template <size_t N>
class VisitedPositions {
  public:
    // True the first time (x, y) is offered (or when no more positions fit).
    bool first_visit(int x, int y) {
        const int key = (x << 16) ^ (y & 0xFFFF);
        for (size_t n = 0; n < count_; ++n)
            if (keys_[n] == key) return false;
        if (count_ < N) keys_[count_++] = key;
        return true;
    }

  private:
    std::array<int, N> keys_;
    size_t count_ = 0;
};

}  // namespace zentrova
