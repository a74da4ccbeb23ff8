#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Test signals for the DSD to PCM converters: a sine wave turned into a 1-bit
// stream by a second-order sigma-delta modulator (noise transfer function
// (1 - z^-1)^2), packed most significant bit first, a set bit being +1.
// At 64 x 44.1 kHz its noise in 0..20 kHz is about 70 dB below a -6 dBFS tone.
std::vector<uint8_t> sigma_delta_tone(double dsd_rate, double frequency, double amplitude, size_t bytes);

// Channels interleaved byte by byte, as DSD frames carry them.
std::vector<uint8_t> interleave_bytes(const std::vector<std::vector<uint8_t>>& channels);

// Amplitude of the component at `frequency` (Hz) of `samples` taken at `rate`,
// measured through a Hann window (an amplitude-1 sine reads 1).
double tone_amplitude(const double* samples, size_t count, double rate, double frequency);

// Level of the strongest remaining component of `samples` once the given
// tone has been fitted and removed, as an RMS value: noise plus aliasing.
double residual_rms(const double* samples, size_t count, double rate, double frequency);
