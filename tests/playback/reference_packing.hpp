#pragma once
// The device bytes a PCM stream must become, as an oracle of the packers.
#include <cmath>
#include <cstring>

#include "core/media_input.hpp"
#include "core/sample_format.hpp"
#include "support/files.hpp"

// The device bytes a stream must become, written from the conversion rules
// directly in double arithmetic, as an oracle independent of the player's
// own packing code.
inline bytes_t reference_device_bytes(int width, int kind, const bytes_t& in)
{
    bytes_t out;
    auto put = [&](int64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    };
    const size_t step = kind == sample_kind_s16 ? 2 : 4;
    for (size_t i = 0; i + step <= in.size(); i += step) {
        if (kind == sample_kind_s16) {
            int16_t s;
            std::memcpy(&s, &in[i], 2);
            put(int64_t(s) << (width - 16), width / 8);
        } else if (kind == sample_kind_float) {
            float f;
            std::memcpy(&f, &in[i], 4);
            const double scale = width == 16 ? 32768.0 : 8388608.0;
            double v = std::trunc(double(f) * scale);
            if (std::isnan(v))
                v = 0;
            v = std::fmin(std::fmax(v, -scale), scale - 1);
            put(int64_t(v) * (width == 32 ? 256 : 1), width / 8);
        } else {
            int32_t w;
            std::memcpy(&w, &in[i], 4);
            if (width == 32)
                put(w, 4);
            else if (width == 24)
                put(int64_t(std::floor(double(w) / 256.0)), 3);
            else
                put(int64_t(std::trunc(double(w) / 65536.0)), 2);
        }
    }
    return out;
}

// The table's PCM format of a width (32, 24 or 16 bits).
inline sample_format pcm_format_of_width(int width)
{
    return width == 32 ? sample_format::s32_le : width == 24 ? sample_format::s24_3le : sample_format::s16_le;
}

// A stream played from sample `from` on, in device bytes.
inline bytes_t tail_from(const bytes_t& device, size_t from_bytes)
{
    return bytes_t(device.begin() + std::min(from_bytes, device.size()), device.end());
}
