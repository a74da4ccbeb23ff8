#pragma once
// The sample formats the player sends to a device. Which one a stream gets,
// and what each means in bytes, silence and ALSA terms, is the playback
// engine's table (playback/output_formats.hpp); the capabilities found at
// start-up are published in these terms.
#include <cstdint>

enum class sample_format : uint8_t {
    s16_le,
    s24_3le,
    s32_le,
    dsd_u32_le,
    dsd_u32_be,
    dsd_u16_be,
    dsd_u16_le,
    dsd_u8,
};
