#pragma once
// The two playback families, each one implementation over the output width
// in bits (32, 24 or 16), and the routine a plan calls for.
#include "playback/stream_plan.hpp"

template <int Width>
void full_memory_playback(const stream_plan& plan);
template <int Width>
void direct_input_playback(const stream_plan& plan);

extern template void full_memory_playback<32>(const stream_plan&);
extern template void full_memory_playback<24>(const stream_plan&);
extern template void full_memory_playback<16>(const stream_plan&);
extern template void direct_input_playback<32>(const stream_plan&);
extern template void direct_input_playback<24>(const stream_plan&);
extern template void direct_input_playback<16>(const stream_plan&);

using playback_routine_t = void (*)(const stream_plan&);

// The family member for the plan's memory mode and output width.
playback_routine_t routine_for(const stream_plan& plan);

// Drops the file Full Memory keeps loaded for a replay.
void forget_loaded_data();
