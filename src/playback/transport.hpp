#pragma once
// Console side of the hand-off to the playback thread: every request is one
// field of player_state_t that the thread samples once per output cycle.
#include <cstdint>

#include "core/media_input.hpp"
#include "core/position.hpp"
#include "core/stream_plan.hpp"

// Starts a thread for current_path unless one runs or is still opening.
void start_playback(const stream_plan& plan, const input_library& inputs);
void request_stop();
void toggle_pause();
// A seek to a second of the file, accepted inside it; whether it was.
bool request_seek(int64_t target_s);
// A jump within the file (a cue track, in ticks of core/position.hpp) the
// thread drops if it lies beyond the end.
void jump_to(position_t target);
// Stops playback and moves current_path `step` entries along the play list;
// false (and stopped) when there is no such entry.
bool move_in_playlist(int step);
