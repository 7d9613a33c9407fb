#pragma once

#include <cstdint>
#include <deque>

namespace zentrova {

// The system target decoder's buffer for one stream: bytes enter when a packet carries
// them and leave at their unit's decoding time (video DTS, audio PTS).
class DecoderBuffer {
  public:
    explicit DecoderBuffer(uint64_t size = 0) : size_(size) {}

    void queue(uint64_t bytes, double time_ticks) {
        if (bytes == 0) return;
        entries_.push_back({bytes, time_ticks});
        used_ += bytes;
    }
    // Drops every entry whose time is not later than `now`.
    void retire(double now_ticks) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->time <= now_ticks) {
                used_ -= it->bytes;
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    uint64_t free_space() const { return used_ >= size_ ? 0 : size_ - used_; }
    uint64_t size() const { return size_; }

  private:
    struct Entry {
        uint64_t bytes;
        double time;
    };
    uint64_t size_;
    uint64_t used_ = 0;
    std::deque<Entry> entries_;
};

}  // namespace zentrova
