#pragma once
// Test signals for the DSD to PCM converters: a sine wave turned into a 1-bit
// stream by a sigma-delta modulator, packed most significant bit first, a set
// bit being +1.
//   order 2: two integrators, noise transfer function (1 - z^-1)^2; at
//            64 x 44.1 kHz its noise in 20 Hz..20 kHz is about 70 dB below a
//            -6 dBFS tone.
//   order 5: error feedback with NTF = (1 - z^-1)^5 / A(z), A from a
//            5th-order Butterworth high-pass whose gain at half the bit rate
//            is 1.5 (Lee's stability rule); about 103 dB below the tone at
//            64 x 44.1 kHz.
//   order 7: error feedback with the zeros of the NTF spread over
//            0..20 kHz at the DSD rate (tools/design_test_modulator.py; at
//            rates other than 64, 128 and 256 x 44.1 kHz, the DSD64 design);
//            about 133 dB below a -6 dBFS tone in 20 Hz..20 kHz (leaving out
//            the 20 Hz beside the tone) at 64 x 44.1 kHz and far lower at
//            the higher rates, and stable up to -4.4 dBFS, so that a
//            converter's own noise and aliasing show.
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> sigma_delta_tone(double dsd_rate, double frequency, double amplitude, size_t bytes,
                                      int order = 2);

// v with its eight bits in reverse order (DSF stores the earliest bit lowest).
uint8_t reverse_bits(uint8_t v);

// The stream played backwards in time: bytes in reverse order, each byte's
// bits reversed.
std::vector<uint8_t> time_reversed(const std::vector<uint8_t>& dsd);

// Channels interleaved byte by byte, as DSD frames carry them.
std::vector<uint8_t> interleave_bytes(const std::vector<std::vector<uint8_t>>& channels);

// Amplitude of the component at `frequency` (Hz) of `samples` taken at `rate`,
// measured through a Hann window (an amplitude-1 sine reads 1).
double tone_amplitude(const double* samples, size_t count, double rate, double frequency);
