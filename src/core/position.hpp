#pragma once
// Where playback stands, as the console's clock tells it: the elapsed time
// of the current file and the range a seek may take. The clock is never read
// back from the device (an underrun or a slow device makes it drift from
// what is heard); it is started at a position and stopped by a pause.
//
// Positions within a file are counted in ticks of 1/75,000 s: whole
// milliseconds (75 ticks) and cue frames (1/75 s, 1000 ticks) are both
// exact, so a cue start lands on its first sample at every rate where a cue
// frame holds a whole number of samples (588 at 44.1 kHz, 640 at 48 kHz,
// 4704 DSD bytes per channel at DSD64).
#include <cstdint>

using position_t = int64_t;
constexpr position_t ticks_per_second = 75000;
constexpr position_t ticks_per_ms = 75;
constexpr position_t ticks_per_cue_frame = 1000;

// The frame of a stream with `frames_per_second` at a position (floor).
constexpr int64_t frame_at(position_t p, int64_t frames_per_second)
{
    return p / ticks_per_second * frames_per_second + p % ticks_per_second * frames_per_second / ticks_per_second;
}

// Frame `frame` of a stream with `from_rate` frames a second, as a frame of
// one with `to_rate` (floor), held within int64_t: the one conversion of a
// frame index between two rates.
constexpr int64_t rescale_frame(int64_t frame, int64_t from_rate, int64_t to_rate)
{
    if (from_rate <= 0)
        return 0;
    const __int128 v = __int128(frame) * to_rate / from_rate;
    return v > INT64_MAX ? INT64_MAX : v < INT64_MIN ? INT64_MIN : int64_t(v);
}

// start_time_ms so that the elapsed time reads `p` from now on.
void start_clock_at(position_t p);

// The clock at a file's start: at a seek target still pending (a start at a
// cue track, or a seek typed while the file opened), else at 0.
void start_clock_for_file();

// Milliseconds since the clock's origin; while paused, up to the pause.
uint32_t elapsed_ms();

// A seek is taken only inside the file: 0 <= target < its length.
bool position_in_file(position_t target, int64_t length_ms);
