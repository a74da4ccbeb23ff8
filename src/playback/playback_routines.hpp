#pragma once
// The two playback families, one implementation each whatever the device
// format, and the routine a plan calls for.
#include "core/media_input.hpp"
#include "core/stream_plan.hpp"

// Each plays the play list from current_path on, opening every file with
// its source in `inputs`.
void full_memory_playback(const stream_plan& plan, const input_library& inputs);
void direct_input_playback(const stream_plan& plan, const input_library& inputs);
