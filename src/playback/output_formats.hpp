#pragma once
// The one table of device sample formats: what the start-up probe asks
// about, what the device set-up installs, and how a sample of each is laid
// out, which is all the packers, the DoP packer, the loader and the output
// cycles know of it. A new output format is a name in core/sample_format.hpp
// and a row here.
#include <alsa/asoundlib.h>

#include <cstdint>
#include <span>

#include "core/sample_format.hpp"

// What a device sample carries: a signed PCM integer, or DSD bytes (eight
// 1-bit samples each, the earliest in the most significant bit).
enum class sample_family : uint8_t { pcm, dsd };

enum class byte_order : uint8_t { little, big };

struct output_format_row {
    sample_format format;
    snd_pcm_format_t alsa;
    const char* name;      // as ALSA names it
    sample_family family;
    int bytes;             // the container: bytes per sample on the device
    // PCM: significant bits, at the low end of the container (S24_LE has 24
    // in 4 bytes). DSD: 8 per byte, every bit carries.
    int bits;
    byte_order order;      // of the container's bytes
};

// No row's container is wider than this.
constexpr int widest_sample_bytes = 4;

// Every row; within a family, in the order the start-up probe prefers
// them (the widest PCM first).
std::span<const output_format_row> format_rows();

// The row of a format.
const output_format_row& format_row(sample_format f);

// DSD's idle pattern: a zero byte is a full-scale pulse train, 0x69 the
// pattern DSD encoders emit for digital silence.
constexpr uint8_t dsd_idle_byte = 0x69;

// What a pause fills a device sample's bytes with: PCM zeros, DSD's idle
// pattern.
constexpr uint8_t silence_byte(const output_format_row& row)
{
    return row.family == sample_family::dsd ? dsd_idle_byte : 0;
}

// A DoP word (a marker and two DSD bytes) fits a sample of the row.
constexpr bool holds_dop(const output_format_row& row)
{
    return row.family == sample_family::pcm && row.bits >= 24;
}
