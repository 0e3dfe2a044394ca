#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "Raster.h"

namespace stereomend {

// An allocator for the big arrays of a run (pictures, the half-pixel
// picture, the wide search's pyramid) that asks the system for 2 MB pages
// where it has them. The first touch of every 4 KB page traps into the
// system: for a 12-megapixel run that was about 0.8 s of system time, all of
// it on one processor before the search could start. With 2 MB pages the
// traps almost vanish, and the search, which reads the half-pixel picture
// across many pages, misses the page tables less. Arrays from a few hundred
// kilobytes on take whole 2 MB pages too (on a virtual machine a trap cost
// about 28 microseconds: 6.5 ms for the 2 MB of a 640 x 360 offset map, 0.65 ms
// for the 8 MB of a 1280 x 720 one); smaller arrays take the usual way.
template <class T>
class LargePageAllocator {
public:
    using value_type = T;

    static constexpr std::size_t kPageBytes = std::size_t{2} << 20;
    static constexpr std::size_t kLeastBytes = std::size_t{256} << 10;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        // Rounding up to whole pages must not wrap around.
        if (count > (static_cast<std::size_t>(-1) - kPageBytes) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLeastBytes)
            return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
        void* block = std::aligned_alloc(kPageBytes, rounded);
        if (!block)
            throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // Only advice: where the system has no such pages, nothing changes.
        ::madvise(block, rounded, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t count) noexcept {
        if (count * sizeof(T) < kLeastBytes)
            ::operator delete(block);
        else
            std::free(block);
    }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;

using PixelVector = LargeVector<PixelWord>;

}  // namespace stereomend
