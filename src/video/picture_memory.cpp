/*
 * Hands out memory for picture planes. Requests under 64 KB go to the global operator new. Larger
 * ones are carved in 64-byte steps from big anonymous mappings that start on a 2 MB boundary. A
 * released plane is filed under its rounded size and handed to the next request of that size. The
 * pool counts live planes and, when the count returns to zero, unmaps every block and forgets the
 * kept planes. One mutex guards all pool state.
 */
#include "video/picture_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>

namespace zentrova {

namespace {

// Smaller requests are not worth a block's room.
constexpr std::size_t kSmallest = 64 * 1024;
constexpr std::size_t kPage = 2 * 1024 * 1024;
constexpr std::size_t kBlock = 16 * kPage;
constexpr std::size_t kAlign = 64;

std::size_t round_up(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

class PicturePool {
  public:
    void* allocate(std::size_t bytes) {
        // Rounding keeps every carve a multiple of 64 bytes from a block start on a 2 MB boundary,
        // so each plane is 64-byte aligned. A 720x480 luma plane is 345600 bytes, already a
        // multiple of 64, and 97 of them fit in one 32 MB block.
        const std::size_t size = round_up(bytes, kAlign);
        std::lock_guard lock(mutex_);
        ++live_;
        std::vector<void*>& kept = free_[size];
        if (!kept.empty()) {
            void* p = kept.back();
            kept.pop_back();
            return p;
        }
        // Once a new block is mapped, next_ and room_ move to it, and whatever was left of the
        // previous block stays unused.
        if (size > room_) {
            if (!new_block(size)) {
                --live_;
                throw std::bad_alloc();
            }
        }
        void* p = next_;
        next_ += size;
        room_ -= size;
        return p;
    }

    void release(void* p, std::size_t bytes) noexcept {
        std::lock_guard lock(mutex_);
        try {
            free_[round_up(bytes, kAlign)].push_back(p);
        } catch (...) {
            // Without room to keep it the plane stays unused until the blocks go.
        }
        // The count is per plane, not per block. When the last plane goes, every block is
        // unmapped, kept free planes included.
        if (--live_ == 0) release_blocks();
    }

  private:
    bool new_block(std::size_t size) {
        // A request larger than 32 MB gets a block of its own, rounded up to whole 2 MB pages.
        const std::size_t length = round_up(std::max(size, kBlock), kPage);
        // Mapped one page longer so the block can start on a 2 MB boundary.
        void* raw = mmap(nullptr, length + kPage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return false;
        auto* start = static_cast<uint8_t*>(raw);
        auto* aligned =
            reinterpret_cast<uint8_t*>(round_up(reinterpret_cast<std::uintptr_t>(start), kPage));
        // Trimming the unaligned head and the leftover tail leaves exactly `length` bytes mapped
        // from the aligned start, and that is what release_blocks later unmaps.
        if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
        const std::size_t tail =
            static_cast<std::size_t>(start + length + kPage - (aligned + length));
        if (tail > 0) munmap(aligned + length, tail);
#ifdef MADV_HUGEPAGE
        madvise(aligned, length, MADV_HUGEPAGE);
#endif
        blocks_.push_back({aligned, length});
        next_ = aligned;
        room_ = length;
        return true;
    }

    void release_blocks() noexcept {
        for (const Block& b : blocks_) munmap(b.start, b.length);
        blocks_.clear();
        free_.clear();
        next_ = nullptr;
        room_ = 0;
    }

    struct Block {
        uint8_t* start;
        std::size_t length;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::unordered_map<std::size_t, std::vector<void*>> free_;
    uint8_t* next_ = nullptr;
    std::size_t room_ = 0;
    long live_ = 0;
};

PicturePool& pool() {
    static PicturePool* p = new PicturePool;  // never destroyed: planes may outlive statics
    return *p;
}

}  // namespace

void* allocate_picture_memory(std::size_t bytes) {
    // Release must be given the same byte count as the allocation, so that it takes the same path
    // as the allocation did.
    if (bytes < kSmallest) return ::operator new(bytes);
    return pool().allocate(bytes);
}

void release_picture_memory(void* p, std::size_t bytes) noexcept {
    if (bytes < kSmallest) {
        ::operator delete(p);
        return;
    }
    pool().release(p, bytes);
}

}  // namespace zentrova
