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

// How PCM samples leave the backend. libwavpack returns every integer
// sample right-justified in its byte container (WavpackGetBytesPerSample),
// whatever its valid bits (WavpackGetBitsPerSample): 16 valid bits in a
// 3-byte container come back as 24-bit values with eight zero bits below.
// Shifting by the container, never by the valid bits, puts each sample at
// the top of the delivered word exactly as the file holds it.
enum class wavpack_delivery { s16, s32, f32 };

// 1- and 2-byte containers as 16-bit samples, 3 and 4 as 32-bit words,
// float files as IEEE floats (converted like any decoder's floats later).
wavpack_delivery delivery_for(int container_bytes, bool is_float);

constexpr int delivered_bytes(wavpack_delivery d) { return d == wavpack_delivery::s16 ? 2 : 4; }

// Library values to the delivered layout, left-justified from their
// container; floats pass through as their bits.
void convert_pcm(const int32_t* values, int count, int container_bytes, wavpack_delivery d, uint8_t* dst);
