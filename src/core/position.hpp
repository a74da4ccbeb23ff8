#pragma once
// Where playback stands, as the console's clock tells it: the elapsed time
// of the current file and the range a seek may take. The clock is never read
// back from the device (an underrun or a slow device makes it drift from
// what is heard); it is started at a position and stopped by a pause.
#include <cstdint>

// start_time_ms so that the elapsed time reads `position_s` from now on.
void start_clock_at(int32_t position_s);

// The clock at a file's start: at a seek target still pending (a start at a
// cue track, or a seek typed while the file opened), else at 0.
void start_clock_for_file();

// Milliseconds since the clock's origin; while paused, up to the pause.
uint32_t elapsed_ms();

// A seek is taken only inside the current file: 0 <= target < length, in
// 64 bits so that a backward jump before the start is refused.
bool seek_in_range(int64_t target_s, int32_t track_length_s);
