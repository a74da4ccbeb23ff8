// FFmpeg's decoded frames as the interleaved samples the player takes.
#include "ffmpeg/ffmpeg_pcm.hpp"

#include <cstring>

#include "core/media_input.hpp"

extern "C" {
#include <libavutil/samplefmt.h>
}

bool ffmpeg_layout_for(int av_sample_format, ffmpeg_sample_layout& out)
{
    static constexpr ffmpeg_sample_layout table[] = {
        {AV_SAMPLE_FMT_S16, sample_kind_s16, 2, false, 16},
        {AV_SAMPLE_FMT_S32, sample_kind_s32, 4, false, 32},
        {AV_SAMPLE_FMT_FLT, sample_kind_float, 4, false, 32},
        {AV_SAMPLE_FMT_S16P, sample_kind_s16, 2, true, 16},
        {AV_SAMPLE_FMT_S32P, sample_kind_s32, 4, true, 32},
        {AV_SAMPLE_FMT_FLTP, sample_kind_float, 4, true, 32},
    };
    for (const ffmpeg_sample_layout& row : table) {
        if (row.format == av_sample_format) {
            out = row;
            return true;
        }
    }
    return false;
}

namespace {

// Sample j of channel c goes to (j x channels + c) x width; the bytes of a
// sample keep their order.
template <int width>
void interleave(const AVFrame& frame, int channels, int per_channel, uint8_t* dst)
{
    for (int c = 0; c < channels; ++c) {
        const uint8_t* src = frame.extended_data[c];
        uint8_t* out = dst + c * width;
        for (int j = 0; j < per_channel; ++j)
            std::memcpy(out + size_t(j) * channels * width, src + size_t(j) * width, width);
    }
}

}  // namespace

bool frame_to_pcm(const AVFrame& frame, const ffmpeg_sample_layout& layout, int channels,
                  std::vector<uint8_t>& pcm)
{
    // A decoder may change its output mid-stream; bytes of another layout
    // would be misread by the player, and a frame with other planes would
    // be read out of bounds.
    if (frame.format != layout.format || frame.ch_layout.nb_channels != channels || channels <= 0)
        return false;
    const int size = av_samples_get_buffer_size(nullptr, channels, frame.nb_samples,
                                                AVSampleFormat(frame.format), 1);
    if (size < 0)
        return false;
    pcm.resize(size_t(size));
    if (!layout.planar) {
        std::memcpy(pcm.data(), frame.extended_data[0], size_t(size));
        return true;
    }
    const int per_channel = size / channels / layout.bytes;
    if (layout.bytes == 2)
        interleave<2>(frame, channels, per_channel, pcm.data());
    else
        interleave<4>(frame, channels, per_channel, pcm.data());
    return true;
}
