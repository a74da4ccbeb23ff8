#include "console/console_plan.hpp"

#include <cstdio>

#include "core/player_state.hpp"
#include "core/settings.hpp"
#include "playback/transport.hpp"

stream_plan current_plan()
{
    stream_plan plan = make_stream_plan(settings, capabilities_of(player));
    plan.fast_start = settings.fast_start != 0;
    return plan;
}

void start_loading_current()
{
    if (settings.direct_input == 0) {
        std::printf("\nLoading");
        std::fflush(stdout);
    }
    start_playback(current_plan());
}
