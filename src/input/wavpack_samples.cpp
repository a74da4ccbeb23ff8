#include "input/wavpack_samples.hpp"

#include <cstring>

namespace {

void put_word(uint8_t* dst, uint32_t word)
{
    std::memcpy(dst, &word, 4);  // the player runs on little-endian machines only
}

}  // namespace

int pack_dop(const int32_t* dsd, int bytes_per_channel, int channels, uint8_t& marker, uint8_t* dst)
{
    const int frames = bytes_per_channel / 2;
    for (int f = 0; f < frames; ++f) {
        const int32_t* first = dsd + 2 * f * channels;
        const int32_t* second = first + channels;
        for (int c = 0; c < channels; ++c, dst += 4)
            put_word(dst, uint32_t(marker) << 24 | uint32_t(first[c] & 0xFF) << 16 | uint32_t(second[c] & 0xFF) << 8);
        marker = marker == dop_marker_first ? dop_marker_second : dop_marker_first;
    }
    return frames;
}

void pack_native_dsd(const int32_t* dsd, int count, uint8_t* dst)
{
    for (int i = 0; i < count; ++i)
        dst[i] = uint8_t(dsd[i]);
}

wavpack_delivery delivery_for(int container_bytes, bool is_float)
{
    if (is_float)
        return wavpack_delivery::f32;
    return container_bytes <= 2 ? wavpack_delivery::s16 : wavpack_delivery::s32;
}

void convert_pcm(const int32_t* values, int count, int container_bytes, wavpack_delivery d, uint8_t* dst)
{
    if (d == wavpack_delivery::f32) {
        std::memcpy(dst, values, size_t(count) * 4);
        return;
    }
    if (d == wavpack_delivery::s16) {
        const int shift = 16 - 8 * container_bytes;
        for (int i = 0; i < count; ++i) {
            const auto s = uint16_t(uint32_t(values[i]) << shift);
            std::memcpy(dst + 2 * i, &s, 2);
        }
        return;
    }
    const int shift = 32 - 8 * container_bytes;
    for (int i = 0; i < count; ++i)
        put_word(dst + 4 * i, uint32_t(values[i]) << shift);
}
