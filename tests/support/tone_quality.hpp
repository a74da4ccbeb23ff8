#pragma once
// How clean a converted sine is in the audio band: everything that is not
// the tone between 20 Hz and `top`, relative to the tone.
//   sinad_db  tone power over all the rest (noise, aliasing and harmonics);
//   snr_db    the same with the tone's harmonics (and the 20 Hz beside each)
//             left out, the noise under them counted as the noise
//             elsewhere: SINAD below SNR means distortion above the noise.
// The 20 Hz on either side of the tone are left out of both: a 1-bit
// modulator's error follows its input slowly there, which no converter adds
// or removes.
#include <cstddef>
#include <cstdint>
#include <vector>

struct tone_quality {
    double sinad_db = 0;
    double snr_db = 0;
    bool measured = false;  // false when the signal is too short
};

// n samples of x from `start` on, taken at `rate`; the tone at `frequency`.
// The tone is fitted by least squares and subtracted before a Kaiser window
// (beta 24, side lobes near -220 dB) and an FFT, so that neither the tone's
// own leakage nor the full-scale noise of a DSD stream above the band sets a
// floor. n a power of two.
tone_quality measure_tone(const std::vector<double>& x, size_t start, double rate, double frequency,
                          double top = 20000, size_t n = 65536);

// The same of a 1-bit stream itself (most significant bit first, a set bit
// +1), before any filter: the test signal's own cleanliness. 2^22 bits from
// half a second on.
tone_quality measure_bitstream(const std::vector<uint8_t>& dsd, double rate, double frequency);
