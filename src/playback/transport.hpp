#pragma once
// Console side of the hand-off to the playback thread: every request is one
// field of the session's transport_requests that the thread samples once
// per output cycle.
#include <cstdint>

#include "core/media_input.hpp"
#include "core/position.hpp"
#include "core/stream_plan.hpp"
#include "playback/playback_session.hpp"

// Starts a thread for the queue's current path unless one runs or is still
// opening.
void start_playback(const stream_plan& plan, const input_library& inputs, const playback_session& session);
void request_stop(const playback_session& session);
void toggle_pause(const playback_session& session);
// How the console starts the heard file again when the thread already
// reads the next one (its plan and inputs are the console's).
using restart_heard = void (*)();

// A seek to a second of the file heard, accepted inside it; whether it was.
bool request_seek(const playback_session& session, int64_t target_s, const restart_heard& restart = nullptr);
// A jump within the file heard (a cue track, in ticks of core/position.hpp)
// the thread drops if it lies beyond the end.
void jump_to(const playback_session& session, position_t target, const restart_heard& restart = nullptr);
// Stops playback and moves the queue `step` entries along from the entry
// heard; false (and stopped) when there is no such entry.
bool move_in_playlist(const playback_session& session, int step);
