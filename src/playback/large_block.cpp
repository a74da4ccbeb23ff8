#include "playback/large_block.hpp"

#include <sys/mman.h>

#include <cstdlib>

uint8_t* allocate_large_block(size_t bytes)
{
    constexpr size_t huge_page = size_t(2) << 20;
    if (bytes < huge_page)
        return static_cast<uint8_t*>(std::malloc(bytes));
    const size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    void* p = std::aligned_alloc(huge_page, rounded);
    // Only advice: where the kernel has no large pages the block works the same.
    if (p != nullptr)
        madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
}
