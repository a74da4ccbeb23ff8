#pragma once

// The two playback families, each one implementation over the output width
// in bits (32, 24 or 16). Instantiated in their own source files.
template <int Width>
void full_memory_playback();
template <int Width>
void direct_input_playback();

extern template void full_memory_playback<32>();
extern template void full_memory_playback<24>();
extern template void full_memory_playback<16>();
extern template void direct_input_playback<32>();
extern template void direct_input_playback<24>();
extern template void direct_input_playback<16>();

// Drops the file Full Memory keeps loaded for a replay.
void forget_loaded_data();
