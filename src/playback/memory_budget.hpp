#pragma once
// The player locks its memory, so a block larger than the machine can give
// does not fail cleanly: it drives the machine out of memory. Large blocks
// are therefore checked against what the kernel says is available first.
#include <cstdint>
#include <string_view>

// MemAvailable of a /proc/meminfo text in bytes, or -1 when it is absent.
int64_t parse_mem_available(std::string_view meminfo);

// MemAvailable of this machine now, or -1 when it cannot be read.
int64_t mem_available_now();

// Memory kept free for the rest of the process and the system.
constexpr int64_t memory_headroom = int64_t(64) << 20;

// Whether `bytes` may be allocated when `available` bytes are available
// (-1: unknown, the allocation itself decides).
bool allocation_fits(int64_t bytes, int64_t available);
