#pragma once
// An input source serving byte streams the test made, so the playback
// routines run in-process without any decoder. Paths name the streams.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/media_input.hpp"
#include "support/files.hpp"

struct fake_stream {
    audio_format_t format;
    int kind = sample_kind_s32;
    bytes_t data;
    // read reports the end after this many bytes (a decoder failing
    // part-way); -1 for the whole stream.
    int64_t fail_after = -1;
    // What total_bytes reports; -1 for the size of data.
    int64_t reported_total = -1;
    // Each read takes this long: a slow decoder.
    int read_delay_ms = 0;
    // Every seek is refused (a source without the means) and moves nothing.
    bool refuses_seeks = false;
};

struct fake_input_log {
    int opens = 0;
    int reads = 0;
    int closes = 0;
    std::vector<int64_t> seek_frames;
};

// Registers streams by path and makes them the inputs of every playback the
// console starts (console_inputs()) until removed.
void install_fake_input(std::map<std::string, fake_stream> streams);
void remove_fake_input();
fake_input_log& fake_log();

// Interleaved stereo test signals in each input layout.
bytes_t ramp_s16(int frames, int channels, int seed);
bytes_t ramp_s32(int frames, int channels, int seed);
bytes_t ramp_f32(int frames, int channels, int seed);
