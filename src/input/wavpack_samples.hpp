#pragma once
// Conversions of libwavpack's unpacked 32-bit values into the bytes the
// player is given. All write little-endian words to an unaligned destination.
#include <cstdint>

// DSD as DSD: the library hands one byte per value (its low byte), eight
// 1-bit samples with the earliest in the most significant bit.
void pack_dsd_bytes(const int32_t* dsd, int count, uint8_t* dst);

// How PCM samples leave the backend. libwavpack returns every integer
// sample right-justified in its byte container (WavpackGetBytesPerSample),
// whatever its valid bits (WavpackGetBitsPerSample): 16 valid bits in a
// 3-byte container come back as 24-bit values with eight zero bits below.
// Shifting by the container, never by the valid bits, puts each sample at
// the top of the delivered word exactly as the file holds it.
enum class wavpack_delivery { s16, s32, f32, dsd };

// 1- and 2-byte containers as 16-bit samples, 3 and 4 as 32-bit words,
// float files as IEEE floats (converted like any decoder's floats later).
wavpack_delivery delivery_for(int container_bytes, bool is_float);

constexpr int delivered_bytes(wavpack_delivery d)
{
    return d == wavpack_delivery::s16 ? 2 : d == wavpack_delivery::dsd ? 1 : 4;
}

// The sample kind the player is told for a delivery.
int sample_kind_of(wavpack_delivery d);

// Library values to the delivered layout, left-justified from their
// container; floats pass through as their bits.
void convert_pcm(const int32_t* values, int count, int container_bytes, wavpack_delivery d, uint8_t* dst);
