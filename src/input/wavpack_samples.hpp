#pragma once
#include <cstdint>

// Conversions of libwavpack's unpacked 32-bit values into the bytes the
// player is given. All write little-endian words to an unaligned destination.

// DoP (DSD over PCM 1.1): per channel, two DSD bytes in one 32-bit word,
// byte 2 the earlier, byte 1 the later, byte 3 the marker 0x05 / 0xFA
// alternating from frame to frame, byte 0 zero.
constexpr uint8_t dop_marker_first = 0x05;
constexpr uint8_t dop_marker_second = 0xFA;

// Packs `bytes_per_channel` interleaved DSD bytes per channel into DoP
// frames (one word per channel); `marker` carries the alternation from call
// to call. Returns the frames written (an odd last byte is left over).
int pack_dop(const int32_t* dsd, int bytes_per_channel, int channels, uint8_t& marker, uint8_t* dst);

// Native DSD: the low byte of each value, in order.
void pack_native_dsd(const int32_t* dsd, int count, uint8_t* dst);

// A float sample as a 32-bit word: x 2^23, truncated, clamped to 24 bits,
// in the upper three bytes.
int32_t float_to_word(float value);

// PCM values by their bit width: 16 -> 16-bit samples; 24 -> the sample in
// the upper three bytes of a word; other widths -> float files scaled as
// above, integers unchanged.
void convert_pcm(const int32_t* values, int count, int bits, bool is_float, uint8_t* dst);
