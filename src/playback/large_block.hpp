#pragma once
// Memory blocks for whole converted files: on large pages, and opened as they
// fill.
#include <cstddef>
#include <cstdint>

// A block for a whole converted file. Blocks of 2 MiB and more lie on 2 MiB
// pages where the kernel offers them: the block is streamed through once per
// load and once per play, and on large pages that costs a fault per 2 MiB
// instead of per 4 KiB while loading and far fewer TLB misses in the copy of
// every output cycle. Null when the allocation fails. 64-byte aligned.
uint8_t* allocate_large_block(size_t bytes);

// A block of `bytes` of which only the first `usable` bytes (rounded up to
// whole large pages) are accessible until extend_large_block opens more; the
// rest is address space only. Under mlockall(MCL_FUTURE) a page is filled
// and locked when it becomes accessible, so a block that is opened as it is
// written pays for its pages on the writer's thread, step by step, rather
// than all at once before the first byte is written. Small blocks (under
// 2 MiB) are accessible whole. Null when the allocation fails.
uint8_t* allocate_growing_block(size_t bytes, size_t usable);

// Makes at least the first `usable` bytes of a block accessible (the block's
// size at most); data already there stays where it is. False when the
// kernel refuses (out of memory or over the lock limit).
bool extend_large_block(uint8_t* block, size_t usable);

// Releases a block from allocate_large_block; null is allowed.
void release_large_block(uint8_t* block);

// A block of `bytes` holding the first `used` bytes of `block`, which is
// released; null (and `block` untouched) when the new one cannot be had.
uint8_t* grow_large_block(uint8_t* block, size_t used, size_t bytes);
