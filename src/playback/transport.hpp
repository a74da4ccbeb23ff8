#pragma once
#include <cstdint>

// Console side of the hand-off to the playback thread; every request is one
// field of player_state_t that the thread samples once per output cycle.
void start_playback();
void request_stop();
void toggle_pause();
// Accepts 0 <= target < track_length_s; returns whether it was accepted.
bool request_seek(int64_t target_s);
// Number (from 1) of the cue track under the elapsed time, or 1000 for none.
int current_cue_track();
void cue_track_jump(int track);
void play_next();
void play_previous();
// Elapsed milliseconds of the current file by the console's clock.
uint32_t elapsed_ms();
