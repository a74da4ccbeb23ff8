#pragma once
// Full Memory's music in memory: the block a file is loaded into and what it
// holds. It stays after the playback thread ends, so that the same file
// played again (with the same DSD output) is not decoded again. Only the
// playback thread (one at a time) fills it; the console frees it only while
// none runs.
#include <cstdint>

#include "core/player_state.hpp"

struct loaded_music {
    uint8_t* block = nullptr;
    int64_t capacity = 0;          // bytes the block holds
    char path[path_capacity]{};    // of the file whose whole stream is in it; empty otherwise
    int32_t carrier = -1;          // the DSD output it was loaded for (dsd_carrier)
    int32_t dsd_pcm_rate = 0;
    int64_t bytes = 0;             // what the decoder delivered, in whole frames
};

loaded_music& music_in_memory();

// Gives the block back and forgets what it held.
void forget_loaded_data();
