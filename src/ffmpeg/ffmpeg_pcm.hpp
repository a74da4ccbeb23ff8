#pragma once
// How FFmpeg's sample formats are delivered, and a decoded frame made
// interleaved samples.
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

// How a decoder sample format is delivered to the player.
struct ffmpeg_sample_layout {
    int format = -1;        // the AVSampleFormat
    int kind = 0;           // the sample_kind it becomes
    int bytes = 0;          // bytes per sample
    bool planar = false;
    int default_bits = 0;   // reported when the decoder gives no raw sample width
};

// False for formats the player cannot take (8-bit, double, 64-bit).
bool ffmpeg_layout_for(int av_sample_format, ffmpeg_sample_layout& out);

// Interleaves one decoded frame into `pcm`, resized to the frame's exact
// size (its capacity is kept, so a steady stream allocates nothing). False
// when the frame does not match the layout and channel count reported at
// open, or cannot be sized.
bool frame_to_pcm(const AVFrame& frame, const ffmpeg_sample_layout& layout, int channels,
                  std::vector<uint8_t>& pcm);
