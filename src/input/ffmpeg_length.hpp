#pragma once
#include <cstdint>

// What a demuxer states about an input's duration, and the delivered layout.
struct ffmpeg_duration_facts {
    int time_base_num = 0;
    int time_base_den = 0;
    int64_t stream_duration = 0;        // in time-base units; <= 0 unknown
    int64_t container_duration_us = 0;  // <= 0 unknown
    bool radio = false;
    int sample_rate = 0;
    int channels = 0;
    int bytes_per_sample = 0;
};

struct ffmpeg_length_t {
    int64_t length_ms;    // for display and seeking
    int64_t total_bytes;  // the whole decoded stream, in whole frames
};

constexpr int64_t radio_length_ms = 356'400'000;  // 99 hours
constexpr int64_t unknown_length_ms = 1'000;

// Length in milliseconds (truncated) from the stream's duration, else the
// container's, else 1 s (99 h for radio). The byte total is counted in whole
// frames from the exact duration, rounded up: counting it from the truncated
// milliseconds would drop the last fraction of a millisecond of every file.
ffmpeg_length_t ffmpeg_length(const ffmpeg_duration_facts& facts);
