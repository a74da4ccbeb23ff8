// The console's clock of the playing file.
#include "core/position.hpp"

#include "core/clock.hpp"
#include "core/player_state.hpp"

void start_clock_at(position_t p)
{
    player.start_time_ms = now_ms() - uint32_t(p / ticks_per_ms);
}

void start_clock_for_file(position_t lead_in)
{
    const position_t target = player.requests.seek_target;
    start_clock_at((target >= 0 ? target : 0) - lead_in);
}

uint32_t elapsed_ms()
{
    const uint32_t reference = player.requests.paused ? uint32_t(player.pause_time_ms) : now_ms();
    // The origin ahead of now (a settle silence playing) reads as 0, not as
    // a wrapped difference.
    const int32_t since = int32_t(reference - player.start_time_ms);
    return since > 0 ? uint32_t(since) : 0;
}

bool position_in_file(position_t target, int64_t length_ms)
{
    return target >= 0 && target < length_ms * ticks_per_ms;
}
