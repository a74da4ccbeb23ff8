// Blocks for whole files, on large pages, opened as they fill.
#include "playback/large_block.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t huge_page = size_t(2) << 20;
// The block's data follows a header that says how to give it back; 64 bytes
// keep the data on a cache line.
constexpr size_t header_size = 64;
constexpr uint32_t from_malloc = 0x6d616c6c;  // "mall"
constexpr uint32_t from_mmap = 0x6d6d6170;    // "mmap"

struct header {
    uint32_t kind;
    void* base;
    size_t length;
    size_t accessible;  // bytes from base readable and writable
};
static_assert(sizeof(header) <= header_size);

uint8_t* with_header(void* base, size_t length, uint32_t kind, size_t accessible)
{
    const header h{kind, base, length, accessible};
    std::memcpy(base, &h, sizeof h);
    return static_cast<uint8_t*>(base) + header_size;
}

size_t whole_huge_pages(size_t bytes)
{
    return (bytes + huge_page - 1) / huge_page * huge_page;
}

// The mapping is made inaccessible first and marked for large pages before
// it becomes writable. The player locks its future memory as it is touched
// (MCL_FUTURE | MCL_ONFAULT): then a page of the block enters memory, on a
// large page where the mark allows, when the load first writes it, and stays
// locked; the output reads only bytes the load has written, so nothing it
// reads can fault. Where the kernel refuses MCL_ONFAULT the lock is of
// everything, which fills every new accessible mapping at once, with small
// pages unless the mark is already there.
//
// `usable` bytes of data are made accessible at once, the rest stays
// reserved until extend_large_block.
uint8_t* map_on_large_pages(size_t bytes, size_t usable)
{
    const size_t length = whole_huge_pages(bytes + header_size);
    const size_t accessible = std::min(length, whole_huge_pages(std::min(usable, bytes) + header_size));
    const size_t reserve = length + huge_page;
    void* raw = mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    // Keep only a 2 MiB-aligned stretch of the reservation.
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
    if (aligned > start)
        munmap(raw, aligned - start);
    const uintptr_t end = start + reserve, used_end = aligned + length;
    if (end > used_end)
        munmap(reinterpret_cast<void*>(used_end), end - used_end);
    void* block = reinterpret_cast<void*>(aligned);
    // Only advice: where the kernel has no large pages the block works the same.
    madvise(block, length, MADV_HUGEPAGE);
    if (mprotect(block, accessible, PROT_READ | PROT_WRITE) != 0) {
        munmap(block, length);
        return nullptr;
    }
    return with_header(block, length, from_mmap, accessible);
}

}  // namespace

uint8_t* allocate_growing_block(size_t bytes, size_t usable)
{
    if (bytes > SIZE_MAX - header_size - 2 * huge_page)
        return nullptr;
    if (bytes >= huge_page)
        return map_on_large_pages(bytes, usable);
    const size_t length = (bytes + 2 * header_size - 1) / header_size * header_size;
    void* base = std::aligned_alloc(header_size, length);
    return base != nullptr ? with_header(base, length, from_malloc, length) : nullptr;
}

uint8_t* allocate_large_block(size_t bytes)
{
    return allocate_growing_block(bytes, bytes);
}

bool extend_large_block(uint8_t* block, size_t usable)
{
    header h;
    std::memcpy(&h, block - header_size, sizeof h);
    const size_t wanted = std::min(h.length, whole_huge_pages(usable + header_size));
    if (wanted <= h.accessible)
        return true;
    auto* base = static_cast<uint8_t*>(h.base);
    if (mprotect(base + h.accessible, wanted - h.accessible, PROT_READ | PROT_WRITE) != 0)
        return false;
    h.accessible = wanted;
    std::memcpy(block - header_size, &h, sizeof h);
    return true;
}

uint8_t* grow_large_block(uint8_t* block, size_t used, size_t bytes)
{
    uint8_t* grown = allocate_large_block(bytes);
    if (grown == nullptr)
        return nullptr;
    if (block != nullptr)
        std::memcpy(grown, block, used);
    release_large_block(block);
    return grown;
}

void release_large_block(uint8_t* block)
{
    if (block == nullptr)
        return;
    header h;
    std::memcpy(&h, block - header_size, sizeof h);
    if (h.kind == from_mmap)
        munmap(h.base, h.length);
    else
        std::free(h.base);
}
