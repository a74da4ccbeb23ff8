#pragma once
// The period and buffer a device installed, as read back after set-up, and
// what makes one unfit to play from.
#include <cstdint>

struct device_geometry {
    uint64_t period_size = 0;  // frames
    unsigned period_time = 0;  // microseconds
    uint64_t buffer_size = 0;  // frames
    unsigned buffer_time = 0;  // microseconds
};

// A buffer shorter than this, or holding fewer than two periods, runs dry:
// the device takes a period while the next one is still being written, and
// the player's cycle cannot be woken finer than this.
constexpr unsigned shortest_buffer_us = 10000;

enum class geometry_flaw { none, buffer_under_10_ms, buffer_under_two_periods };

inline geometry_flaw flaw_of(const device_geometry& g)
{
    if (g.buffer_time < shortest_buffer_us)
        return geometry_flaw::buffer_under_10_ms;
    if (g.buffer_size < 2 * g.period_size)
        return geometry_flaw::buffer_under_two_periods;
    return geometry_flaw::none;
}
