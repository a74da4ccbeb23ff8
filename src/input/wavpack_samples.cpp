// libwavpack's unpacked values in the layouts the player takes.
#include "input/wavpack_samples.hpp"

#include <cstring>

#include "core/media_input.hpp"

namespace {

void put_word(uint8_t* dst, uint32_t word)
{
    std::memcpy(dst, &word, 4);  // the player runs on little-endian machines only
}

}  // namespace

void pack_dsd_bytes(const int32_t* dsd, int count, uint8_t* dst)
{
    for (int i = 0; i < count; ++i)
        dst[i] = uint8_t(dsd[i]);
}

int sample_kind_of(wavpack_delivery d)
{
    // An s32 delivery, and any value outside the four named ones, falls out of the switch and is
    // reported as 32-bit samples.
    switch (d) {
    case wavpack_delivery::s16: return sample_kind_s16;
    case wavpack_delivery::f32: return sample_kind_float;
    case wavpack_delivery::dsd: return sample_kind_dsd;
    case wavpack_delivery::s32: break;
    }
    return sample_kind_s32;
}

wavpack_delivery delivery_for(int container_bytes, bool is_float)
{
    // Float takes priority over the container size, so a float file is never shifted as an
    // integer.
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
        // A 1-byte container shifts by 8 (0x7F becomes 0x7F00); a 2-byte one shifts by 0, and the
        // cast keeps the low 16 bits.
        const int shift = 16 - 8 * container_bytes;
        for (int i = 0; i < count; ++i) {
            const auto s = uint16_t(uint32_t(values[i]) << shift);
            std::memcpy(dst + 2 * i, &s, 2);
        }
        return;
    }
    // A 3-byte container shifts by 8, so 0x123456 is delivered as 0x12345600; a 4-byte one is
    // written unchanged.
    const int shift = 32 - 8 * container_bytes;
    for (int i = 0; i < count; ++i)
        put_word(dst + 4 * i, uint32_t(values[i]) << shift);
}
