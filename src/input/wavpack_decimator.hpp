#pragma once
#include <array>
#include <cstdint>

// The extra 4:1 decimation of DSD that libwavpack has already turned into
// PCM at DSD rate / 8: an 80-tap symmetric low-pass FIR in fixed point
// (taps sum to 2^24, so the product sum shifted right by 24 has unity gain).
constexpr int decimation_tap_count = 80;
constexpr int decimation_factor = 4;
constexpr int decimation_shift = 24;

extern const std::array<int32_t, decimation_tap_count> decimation_taps;

struct decimator_t {
    int32_t history[decimation_tap_count];  // the last input samples, oldest first
    int32_t fill;                           // slots of history in use
    int32_t channel_count;
    int32_t factor;
};

// Empty history, ready to give its first output after `factor` inputs.
void decimator_reset(decimator_t& d, int channels);

// Runs `frames` interleaved frames of `channels` samples through one
// decimator per channel, writing the outputs over the start of `samples` in
// order; returns the number of output frames.
int decimate_in_place(decimator_t* decimators, int channels, int32_t* samples, int frames);
