// Not built yet.
#include "playback/transport.hpp"

#include <cstdio>

#include "core/clock.hpp"
#include "core/player_state.hpp"

void start_playback() { std::fprintf(stderr, "\nplayback is not built yet\n"); }
void request_stop() {}
void toggle_pause() {}
bool request_seek(int64_t) { return false; }
int current_cue_track() { return 1000; }
void cue_track_jump(int) {}
void play_next() {}
void play_previous() {}
uint32_t elapsed_ms()
{
    const uint32_t reference = player.paused ? uint32_t(player.pause_time_ms) : now_ms();
    return reference - player.start_time_ms;
}
