#pragma once
#include <cstddef>
#include <cstdint>

// A block for a whole converted file. Blocks of 2 MiB and more lie on 2 MiB
// pages where the kernel offers them: the block is streamed through once per
// load and once per play, and on large pages that costs a fault per 2 MiB
// instead of per 4 KiB while loading and far fewer TLB misses in the copy of
// every output cycle. Null when the allocation fails. 64-byte aligned.
uint8_t* allocate_large_block(size_t bytes);

// Releases a block from allocate_large_block; null is allowed.
void release_large_block(uint8_t* block);

// A block of `bytes` holding the first `used` bytes of `block`, which is
// released; null (and `block` untouched) when the new one cannot be had.
uint8_t* grow_large_block(uint8_t* block, size_t used, size_t bytes);
