#pragma once
// The period and buffer a device installed, as read back after set-up.
#include <cstdint>

struct device_geometry {
    uint64_t period_size = 0;  // frames
    unsigned period_time = 0;  // microseconds
    uint64_t buffer_size = 0;  // frames
    unsigned buffer_time = 0;  // microseconds
};
