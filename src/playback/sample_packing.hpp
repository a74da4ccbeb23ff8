#pragma once
// The export of decoded samples to a device sample format, by the format's
// row (playback/output_formats.hpp): its container bytes, significant bits
// and byte order. No dither, gain or resampling: integers are widened by
// appending zero bits and narrowed by dropping low bits, except that a
// narrowing to 16 bits is a division truncating toward zero (a 16-bit
// device's -1 from a 32-bit -1 would be a step of noise below the rest);
// floats are scaled by a power of two and truncated, to at most 24
// significant bits.
#include <cstddef>
#include <cstdint>

#include "playback/output_formats.hpp"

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

// One sample as the signed value of `bits` significant bits (16 to 32).
int32_t s16_at_bits(int16_t s, int bits);
int32_t s32_at_bits(int32_t w, int bits);
int32_t float_at_bits(float f, int bits);

// A value of the row's significant bits stored in its container, in its
// byte order, at `dst`.
void store_sample(const output_format_row& row, int32_t value, uint8_t* dst);

// Converts `samples` PCM samples from `src` to the PCM format of `row` at
// `dst` and returns the bytes stored. `dst` may equal `src` when the device
// sample is no wider than the input sample (the conversion runs front to
// back).
size_t pack_samples(const output_format_row& row, sample_input in, const uint8_t* src, size_t samples,
                    uint8_t* dst);

// Native DSD into the DSD format of `row`: `groups` groups of row.bytes
// bytes per channel (byte k of channel j at k * channels + j) become one
// device sample per channel each, holding that channel's bytes: the earliest
// first in memory for a big-endian container, last for a little-endian one
// (the earliest byte is the word's most significant either way). `out` may
// be `in`.
void regroup_native_dsd(const output_format_row& row, const uint8_t* in, size_t groups, int channels, uint8_t* out);
