#pragma once
// The listener's settings: the record every layer may be handed, and the one
// instance the console edits and saves. Below the console nothing reads the
// instance; the playback thread is given what it needs in its plan.
#include <cstdint>

// In file order: seventeen fields, 144 bytes of little-endian integers in
// "./config.dat". Builds before fast_start wrote the first 136 bytes and
// read no further, builds before settle_ms 140, so a field is only ever
// appended.
struct settings_t {
    int32_t period_size = -1;   // frames; negative leaves the choice to the device
    int32_t period_time = -1;   // microseconds
    int32_t buffer_size = -1;   // frames
    int32_t buffer_time = -1;   // microseconds
    int32_t direct_input = 0;   // 0 Full Memory, 1 Direct Input
    int32_t dsd_mode = 0;       // 0 PCM, 1 DoP, 2 native
    int32_t dsd_pcm_rate = 44100;
    int32_t colour = 1;
    int32_t lines_per_page = 100;
    int32_t dir_depth = 0;      // 0..19
    uint32_t page_top[20]{};
    int32_t access_mode = 0;    // 0 MMAP, 1 RW
    int32_t cores = 0;          // 0 none, 1 single, 2 double
    int32_t priority = 0;       // 0..99
    int32_t nice = 0;           // -20..19
    int32_t fast_start = 0;     // Full Memory: 0 plays once loaded, 1 plays while it loads
    // Milliseconds of the stream's own silence a DAC gets after each set-up
    // it sees as a new stream, to lock to it before the music (0..2000).
    int32_t settle_ms = 0;
};

constexpr int settings_file_size = 144;
constexpr int settings_file_size_before_fast_start = 136;
constexpr int settings_file_size_before_settle = 140;
constexpr int max_dir_depth = 19;
constexpr int32_t max_settle_ms = 2000;

extern settings_t settings;
