#pragma once
#include <cstddef>
#include <cstdint>

// A block for a whole converted file, released with std::free. Blocks of
// 2 MiB and more are asked for on 2 MiB pages: the block is streamed through
// once per load and once per play, and on large pages that costs a fault per
// 2 MiB instead of per 4 KiB while loading and far fewer TLB misses in the
// copy of every output cycle. Null when the allocation fails.
uint8_t* allocate_large_block(size_t bytes);
