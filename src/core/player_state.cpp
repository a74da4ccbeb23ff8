// The shared record, and the last writes of a playback thread.
#include "core/player_state.hpp"

#include <cstdio>

player_state_t player;

void end_playback_thread(transport_requests& requests)
{
    player.playback_thread = 0;
    requests.stop = 0;
    // A pause typed as the last frames drained found nothing left to hold:
    // kept, it would hold the next file chosen before a note of it sounds.
    requests.paused = 0;
    player.playing.store(0, std::memory_order_release);
}

bool is_playing()
{
    return player.playing.load(std::memory_order_acquire) != 0;
}

void format_track_length(int32_t seconds, char* out, int out_size)
{
    if (seconds < 0)
        seconds = 0;
    const int32_t hours = seconds / 3600;
    const int32_t minutes = seconds / 60 % 60;
    const int32_t secs = seconds % 60;
    if (hours > 0)
        std::snprintf(out, out_size, "%d:%02d:%02d", hours, minutes, secs);
    else
        std::snprintf(out, out_size, "%02d:%02d", minutes, secs);
}
