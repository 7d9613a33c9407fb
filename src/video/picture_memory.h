#pragma once

// Memory for picture planes. High quality holds some sixty converted pictures ahead of the
// coding (about 30 MB at 720x480), and touching that much fresh memory 4 KB page by page
// costs more than converting the pictures. The planes are carved from large blocks the
// kernel may back with 2 MB pages; a freed plane is kept for the next plane of its size, and
// the blocks go back to the system when the last plane is freed.
//
//   PlaneBuffer luma(720 * 480, 0);  // a std::vector whose storage comes from the blocks

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentrova {

void* allocate_picture_memory(std::size_t bytes);
void release_picture_memory(void* p, std::size_t bytes) noexcept;

template <class T>
struct PictureAllocator {
    using value_type = T;
    PictureAllocator() = default;
    template <class U>
    PictureAllocator(const PictureAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_picture_memory(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { release_picture_memory(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PictureAllocator<U>&) const {
        return true;
    }
};

using PlaneBuffer = std::vector<uint8_t, PictureAllocator<uint8_t>>;

}  // namespace zentrova
