#pragma once
// The export of decoded samples to the device's sample format.
#include <cstddef>
#include <cstdint>

// Conversion of the decoder's interleaved samples to the device's sample
// format. No dither, gain or resampling: integers are widened by appending
// zero bits and narrowed by dropping low bits (24-bit) or by a truncating
// division (16-bit); floats are scaled by a power of two and truncated.

// What a backend delivers: PCM in three layouts, or DSD bytes (one byte of
// one channel, eight 1-bit samples, the earliest in the most significant bit).
enum class sample_input { s16, s32, f32, dsd };

// The layout a sample kind announces: -32 float, 16 sixteen-bit, 1 DSD bytes,
// else 32-bit words.
sample_input input_for_kind(int kind);

constexpr int input_sample_bytes(sample_input in)
{
    return in == sample_input::s16 ? 2 : in == sample_input::dsd ? 1 : 4;
}
constexpr int output_sample_bytes(int width) { return width / 8; }

// One sample, for each output width.
int32_t s16_to_s32(int16_t s);
int32_t float_to_s32(float f);
int32_t float_to_s24(float f);
int16_t s32_to_s16(int32_t w);
int16_t float_to_s16(float f);

// Converts `samples` samples from `src` to the device width at `dst` and
// returns the bytes stored. `dst` may equal `src` when the output sample is
// no wider than the input sample (the conversion runs front to back).
template <int Width>
size_t pack_samples(sample_input in, const uint8_t* src, size_t samples, uint8_t* dst);

// Native DSD: `groups` groups of four bytes per channel (byte k of channel j
// at k * channels + j) become one 32-bit device sample per channel each:
// DSD_U32_BE keeps the earliest byte first in memory, DSD_U32_LE stores the
// four bytes reversed. `out` may be `in`.
void regroup_native_dsd(const uint8_t* in, size_t groups, int channels, bool big_endian, uint8_t* out);

extern template size_t pack_samples<32>(sample_input, const uint8_t*, size_t, uint8_t*);
extern template size_t pack_samples<24>(sample_input, const uint8_t*, size_t, uint8_t*);
extern template size_t pack_samples<16>(sample_input, const uint8_t*, size_t, uint8_t*);
