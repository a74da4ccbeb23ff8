#include "playback/dop_packer.hpp"

#include "playback/output_formats.hpp"

namespace {

// Little-endian sample: [zero] later earlier marker.
inline uint8_t* put_sample(uint8_t* out, int sample_bytes, uint8_t marker, uint8_t earlier, uint8_t later)
{
    if (sample_bytes == 4)
        *out++ = 0;
    out[0] = later;
    out[1] = earlier;
    out[2] = marker;
    return out + 3;
}

}  // namespace

void dop_packer::pack_frame(const uint8_t* earlier, const uint8_t* later, int channels, int sample_bytes,
                            uint8_t* out)
{
    for (int c = 0; c < channels; ++c)
        out = put_sample(out, sample_bytes, marker_, earlier[c], later[c]);
    marker_ = marker_ == marker_first ? marker_second : marker_first;
}

void dop_packer::idle(int frames, int channels, int sample_bytes, uint8_t* out)
{
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c)
            out = put_sample(out, sample_bytes, marker_, dsd_idle_byte, dsd_idle_byte);
        marker_ = marker_ == marker_first ? marker_second : marker_first;
    }
}
