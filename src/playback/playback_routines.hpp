#pragma once
// The two playback families, one implementation each whatever the device
// format, and the routine a plan calls for.
#include "core/media_input.hpp"
#include "core/stream_plan.hpp"
#include "playback/playback_session.hpp"

// Each plays the session's queue from its current path on, opening every
// file with its source in `inputs`.
void full_memory_playback(const stream_plan& plan, const input_library& inputs, const playback_session& session);
void direct_input_playback(const stream_plan& plan, const input_library& inputs, const playback_session& session);
