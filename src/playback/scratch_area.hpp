#pragma once
// The playback thread's one scratch area: decoded input on its way to the
// device, a chunk of a Full Memory load before it is stored, read/write
// staging. Allocated once for the process, so that no output cycle
// allocates; only the playback thread (one at a time) uses it.
#include <cstddef>
#include <cstdint>

constexpr size_t scratch_size = 1048576;

uint8_t* scratch_area();

// Touches every page of the area, so that a memory lock taken afterwards
// holds them and the first output cycle does not fault them in.
void touch_scratch_area();
