#include "input/wavpack_samples.hpp"

#include <cmath>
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

int32_t float_to_word(float value)
{
    constexpr double top = 8388607.0;
    constexpr double bottom = -8388608.0;
    const double scaled = double(value) * 8388608.0;
    int32_t sample = 0;  // NaN
    if (scaled >= top)
        sample = int32_t(top);
    else if (scaled <= bottom)
        sample = int32_t(bottom);
    else if (!std::isnan(scaled))
        sample = int32_t(scaled);
    return int32_t(uint32_t(sample) << 8);
}

void convert_pcm(const int32_t* values, int count, int bits, bool is_float, uint8_t* dst)
{
    if (bits == 16) {
        for (int i = 0; i < count; ++i) {
            const auto s = uint16_t(values[i]);
            std::memcpy(dst + 2 * i, &s, 2);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        uint32_t word = uint32_t(values[i]);
        if (bits == 24)
            word <<= 8;
        else if (is_float) {
            float f;
            std::memcpy(&f, &values[i], 4);
            word = uint32_t(float_to_word(f));
        }
        put_word(dst + 4 * i, word);
    }
}
