#pragma once
// The extent of a DSD stream as the player is told it: the bytes the input
// delivers and the length shown, from the duration the reader states.
#include <cstdint>

struct dsd_totals_t {
    int64_t total_bytes = 0;
    int32_t length_ms = 0;
};

// The longest duration counted: the length is kept in 32-bit milliseconds
// (some 596 hours). A reader's duration comes from the file's tables and
// may claim anything.
constexpr double longest_dsd_stream_s = 2147483.0;

// Converted to PCM: float frames at `rate`, a whole number of 4-frame groups,
// 4 bytes a sample. As DSD bytes (DoP or native): rate / 8 bytes a second of
// every channel. Zero for a non-positive rate, channel count or duration;
// never an overflowed product, whatever the arguments.
dsd_totals_t dsd_stream_totals(bool pcm, int rate, int channels, double seconds);
