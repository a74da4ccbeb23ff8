#pragma once
// An FFmpeg input's length and total bytes, from what the demuxer states or,
// failing that, from the file's size.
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
    // The container states the stream's duration itself (a sample count, an
    // index), rather than FFmpeg working it out from a bit rate.
    bool duration_stated = false;
    // The codec delivers exactly the samples the container counts: no
    // encoder priming or padding for the decoder to add or trim.
    bool exact_codec = false;
    // For a guess from the file's size when nothing is stated: its bytes
    // (<= 0 unknown), and the bytes of the packets that decoded into the
    // first `probe_frames` frames.
    int64_t file_bytes = 0;
    int64_t probe_bytes = 0;
    int64_t probe_frames = 0;
};

struct ffmpeg_length_t {
    int64_t length_ms;    // for display and seeking
    int64_t total_bytes;  // the whole decoded stream, in whole frames
    bool estimated;       // a display value and sizing hint, not the count delivered
};

constexpr int64_t radio_length_ms = 356'400'000;  // 99 hours
constexpr int64_t unknown_length_ms = 1'000;

// Length in milliseconds (truncated) from the stream's duration, else the
// container's, else a guess from the file's size at the compression of its
// first frame, else 1 s (99 h for radio). The byte total is counted in whole
// frames from the exact duration, rounded up: counting it from the truncated
// milliseconds would drop the last fraction of a millisecond of every file.
// The total is exact only for a stated duration of an exact codec: lossy
// codecs' containers count the encoder's priming and padding in or out
// (an MP3's Xing frame count includes both, an MP4's duration excludes the
// AAC decoder's last frame), and a bit rate or a size only estimates.
ffmpeg_length_t ffmpeg_length(const ffmpeg_duration_facts& facts);
