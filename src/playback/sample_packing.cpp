#include "playback/sample_packing.hpp"

#include <algorithm>
#include <cstring>

#include "core/input_backend.hpp"

namespace {

template <class T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// truncate(f * scale) limited to [lo, hi]; f * scale is exact (a power of
// two), and clamping before the truncating conversion gives the same result
// as clamping after it while keeping the conversion defined. NaN gives 0.
inline int32_t scaled_truncate(float f, float scale, float lo, float hi)
{
    const float x = f * scale;
    if (!(x == x))
        return 0;
    return static_cast<int32_t>(std::min(std::max(x, lo), hi));
}

inline void store24(uint8_t* p, int32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

}  // namespace

sample_input input_for_kind(int kind)
{
    if (kind == sample_kind_float)
        return sample_input::f32;
    if (kind == sample_kind_s16)
        return sample_input::s16;
    if (kind == sample_kind_dsd)
        return sample_input::dsd;
    return sample_input::s32;
}

int32_t s16_to_s32(int16_t s) { return int32_t(uint32_t(uint16_t(s)) << 16); }

int32_t float_to_s32(float f)
{
    // 24 significant bits, left-justified: the top positive value is
    // 0x7FFFFF00, not 0x7FFFFFFF.
    return int32_t(uint32_t(scaled_truncate(f, 8388608.0f, -8388608.0f, 8388607.0f)) << 8);
}

int32_t float_to_s24(float f) { return scaled_truncate(f, 8388608.0f, -8388608.0f, 8388607.0f); }

int16_t s32_to_s16(int32_t w) { return int16_t(w / 65536); }

int16_t float_to_s16(float f) { return int16_t(scaled_truncate(f, 32768.0f, -32768.0f, 32767.0f)); }

template <int Width>
size_t pack_samples(sample_input in, const uint8_t* src, size_t samples, uint8_t* dst)
{
    constexpr size_t out = Width / 8;
    switch (in) {
    case sample_input::s16:
        for (size_t i = 0; i < samples; ++i) {
            const int16_t s = load<int16_t>(src + 2 * i);
            if constexpr (Width == 32)
                store(dst + 4 * i, s16_to_s32(s));
            else if constexpr (Width == 24)
                store24(dst + 3 * i, int32_t(s) * 256);
            else
                store(dst + 2 * i, s);
        }
        break;
    case sample_input::s32:
        if constexpr (Width == 32) {
            if (dst != src)
                std::memmove(dst, src, samples * 4);
        } else {
            for (size_t i = 0; i < samples; ++i) {
                const int32_t w = load<int32_t>(src + 4 * i);
                if constexpr (Width == 24)
                    store24(dst + 3 * i, w >> 8);  // bytes 1..3 of the word
                else
                    store(dst + 2 * i, s32_to_s16(w));
            }
        }
        break;
    case sample_input::dsd:  // never PCM: the export stage packs DSD
        return 0;
    case sample_input::f32:
        for (size_t i = 0; i < samples; ++i) {
            const float f = load<float>(src + 4 * i);
            if constexpr (Width == 32)
                store(dst + 4 * i, float_to_s32(f));
            else if constexpr (Width == 24)
                store24(dst + 3 * i, float_to_s24(f));
            else
                store(dst + 2 * i, float_to_s16(f));
        }
        break;
    }
    return samples * out;
}

template size_t pack_samples<32>(sample_input, const uint8_t*, size_t, uint8_t*);
template size_t pack_samples<24>(sample_input, const uint8_t*, size_t, uint8_t*);
template size_t pack_samples<16>(sample_input, const uint8_t*, size_t, uint8_t*);

void regroup_native_dsd(const uint8_t* in, size_t groups, int channels, bool big_endian, uint8_t* out)
{
    if (channels <= 0)
        return;
    const size_t group = size_t(4) * size_t(channels);
    if (channels == 2) {
        // L0 R0 L1 R1 L2 R2 L3 R3 -> two word stores per group.
        for (size_t g = 0; g < groups; ++g) {
            const uint8_t* p = in + g * 8;
            const uint8_t lw[4] = {p[0], p[2], p[4], p[6]};
            const uint8_t rw[4] = {p[1], p[3], p[5], p[7]};
            const uint8_t lr[4] = {lw[3], lw[2], lw[1], lw[0]};
            const uint8_t rr[4] = {rw[3], rw[2], rw[1], rw[0]};
            uint32_t l, r;
            std::memcpy(&l, big_endian ? lw : lr, 4);
            std::memcpy(&r, big_endian ? rw : rr, 4);
            std::memcpy(out + g * 8, &l, 4);
            std::memcpy(out + g * 8 + 4, &r, 4);
        }
        return;
    }
    // Any other channel count through a temporary of one group (at most
    // 4 * 256 bytes), so that `out` may be `in`.
    uint8_t temp[4 * 256];
    if (group > sizeof temp)
        return;
    for (size_t g = 0; g < groups; ++g) {
        std::memcpy(temp, in + g * group, group);
        uint8_t* p = out + g * group;
        for (int j = 0; j < channels; ++j)
            for (int k = 0; k < 4; ++k)
                p[4 * j + (big_endian ? k : 3 - k)] = temp[k * channels + j];
    }
}
