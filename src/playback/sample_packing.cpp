// The sample packers: each input layout to any PCM row, and native DSD
// regrouped into any DSD row.
#include "playback/sample_packing.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/media_input.hpp"

namespace {

template <class T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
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

// The container's bytes of `v`, least significant first or last.
template <int Bytes, bool BigEndian>
inline void store(uint8_t* p, int32_t v)
{
    const uint32_t u = uint32_t(v);
    if constexpr (!BigEndian && (Bytes == 2 || Bytes == 4)) {
        using word = std::conditional_t<Bytes == 2, uint16_t, uint32_t>;
        const word w = word(u);
        std::memcpy(p, &w, Bytes);
    } else {
        for (int i = 0; i < Bytes; ++i)
            p[BigEndian ? Bytes - 1 - i : i] = uint8_t(u >> (8 * i));
    }
}

// The values of one input layout at the output's significant bits, each
// rule settled once per call rather than per sample.
struct at_bits {
    int bits;
    int s16_shift;       // 16-bit input widened
    bool s32_divide;     // 32-bit input narrowed to 16 bits: truncating division
    int s32_shift;       // otherwise narrowed by dropping bits
    float float_scale;   // floats: 2^(n-1) for n = min(bits, 24)
    int float_shift;     // then moved up to the output's bits

    explicit at_bits(int b)
        : bits(b), s16_shift(b - 16), s32_divide(b == 16), s32_shift(32 - b),
          float_scale(float(int32_t(1) << (std::min(b, 24) - 1))), float_shift(b - std::min(b, 24))
    {
    }
    int32_t of(int16_t s) const { return int32_t(uint32_t(int32_t(s)) << s16_shift); }
    int32_t of(int32_t w) const { return s32_divide ? w / 65536 : w >> s32_shift; }
    int32_t of(float f) const
    {
        return int32_t(uint32_t(scaled_truncate(f, float_scale, -float_scale, float_scale - 1)) << float_shift);
    }
};

template <class In, int Bytes, bool BigEndian>
void pack_loop(const at_bits& rule, const uint8_t* src, size_t samples, uint8_t* dst)
{
    for (size_t i = 0; i < samples; ++i)
        store<Bytes, BigEndian>(dst + Bytes * i, rule.of(load<In>(src + sizeof(In) * i)));
}

template <class In>
void pack_layout(const output_format_row& row, const at_bits& rule, const uint8_t* src, size_t samples,
                 uint8_t* dst)
{
    const bool big = row.order == byte_order::big;
    switch (row.bytes) {
    case 2: return big ? pack_loop<In, 2, true>(rule, src, samples, dst) : pack_loop<In, 2, false>(rule, src, samples, dst);
    case 3: return big ? pack_loop<In, 3, true>(rule, src, samples, dst) : pack_loop<In, 3, false>(rule, src, samples, dst);
    default: return big ? pack_loop<In, 4, true>(rule, src, samples, dst) : pack_loop<In, 4, false>(rule, src, samples, dst);
    }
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

int32_t s16_at_bits(int16_t s, int bits) { return at_bits(bits).of(s); }
int32_t s32_at_bits(int32_t w, int bits) { return at_bits(bits).of(w); }
int32_t float_at_bits(float f, int bits) { return at_bits(bits).of(f); }

void store_sample(const output_format_row& row, int32_t value, uint8_t* dst)
{
    const bool big = row.order == byte_order::big;
    switch (row.bytes) {
    case 1: return store<1, false>(dst, value);
    case 2: return big ? store<2, true>(dst, value) : store<2, false>(dst, value);
    case 3: return big ? store<3, true>(dst, value) : store<3, false>(dst, value);
    default: return big ? store<4, true>(dst, value) : store<4, false>(dst, value);
    }
}

size_t pack_samples(const output_format_row& row, sample_input in, const uint8_t* src, size_t samples,
                    uint8_t* dst)
{
    const at_bits rule(row.bits);
    switch (in) {
    case sample_input::s16:
        pack_layout<int16_t>(row, rule, src, samples, dst);
        break;
    case sample_input::s32:
        // The words as they are: copied, or left where they lie.
        if (row.bits == 32 && row.bytes == 4 && row.order == byte_order::little) {
            if (dst != src)
                std::memmove(dst, src, samples * 4);
            break;
        }
        pack_layout<int32_t>(row, rule, src, samples, dst);
        break;
    case sample_input::f32:
        pack_layout<float>(row, rule, src, samples, dst);
        break;
    case sample_input::dsd:  // never PCM: the export stage packs DSD
        return 0;
    }
    return samples * size_t(row.bytes);
}

void regroup_native_dsd(const output_format_row& row, const uint8_t* in, size_t groups, int channels, uint8_t* out)
{
    if (channels <= 0)
        return;
    const int bytes = row.bytes;
    const bool big_endian = row.order == byte_order::big;
    const size_t group = size_t(bytes) * size_t(channels);
    if (channels == 2 && bytes == 4) {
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
    // Any other shape through a temporary of one group (at most 4 * 256
    // bytes), so that `out` may be `in`.
    uint8_t temp[4 * 256];
    if (group > sizeof temp)
        return;
    for (size_t g = 0; g < groups; ++g) {
        std::memcpy(temp, in + g * group, group);
        uint8_t* p = out + g * group;
        for (int j = 0; j < channels; ++j)
            for (int k = 0; k < bytes; ++k)
                p[bytes * j + (big_endian ? k : bytes - 1 - k)] = temp[k * channels + j];
    }
}
