// Not built yet: the thread reports it and ends.
#include <cstdio>

#include "core/player_state.hpp"
#include "playback/playback_routines.hpp"

template <int Width>
void full_memory_playback()
{
    std::fprintf(stderr, "\nFull Memory playback is not built yet\n");
    end_playback_thread();
}

template void full_memory_playback<32>();
template void full_memory_playback<24>();
template void full_memory_playback<16>();
