#pragma once
// Starting a playback thread with its plan and the player's inputs, or
// running its routine on the calling thread (the detached one-file start).
#include "core/media_input.hpp"
#include "core/stream_plan.hpp"
#include "playback/playback_session.hpp"

// Runs the plan's routine to its end on the calling thread.
void run_playback(const stream_plan& plan, const input_library& inputs, const playback_session& session);

// Starts the detached playback thread with its own copy of the plan; the
// inputs and the session's objects must outlive it. Marks playback_thread first, so the console never
// starts a second thread while this one has not yet opened its file.
void start_playback_thread(const stream_plan& plan, const input_library& inputs, const playback_session& session);
