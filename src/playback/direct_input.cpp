// Not built yet: the thread reports it and ends.
#include <cstdio>

#include "core/player_state.hpp"
#include "playback/playback_routines.hpp"

template <int Width>
void direct_input_playback()
{
    std::fprintf(stderr, "\nDirect Input playback is not built yet\n");
    end_playback_thread();
}

template void direct_input_playback<32>();
template void direct_input_playback<24>();
template void direct_input_playback<16>();
