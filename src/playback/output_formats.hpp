#pragma once
// The one table of device sample formats: what the start-up probe asks
// about, what the device set-up installs, how wide a packed sample is and
// what a paused stream is filled with. A new output format is a new row.
#include <alsa/asoundlib.h>

#include <cstdint>

#include "core/sample_format.hpp"

struct output_format_row {
    sample_format format;
    snd_pcm_format_t alsa;
    int bytes;           // per sample on the device
    int width;           // bits of PCM carried (32 for the DSD words)
    uint8_t silence;     // pause fill: 0 for PCM, DSD's idle pattern 0x69 for DSD
    bool native_dsd;
    const char* name;    // as ALSA names it
};

const output_format_row& format_row(sample_format f);

// The PCM format of an output width (32, 24 or 16 bits).
sample_format pcm_format_for_width(int width);

// The width of a PCM output format (16 for anything but S32 and S24).
int width_of(sample_format f);

// DSD's idle pattern: a zero byte is a full-scale pulse train, 0x69 the
// pattern DSD encoders emit for digital silence.
constexpr uint8_t dsd_idle_byte = 0x69;
