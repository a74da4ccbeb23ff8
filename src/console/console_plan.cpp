// The plan and the inputs of the playback threads the console starts.
#include "console/console_plan.hpp"

#include <cstdio>

#include "core/player_state.hpp"
#include "core/settings.hpp"
#include "playback/transport.hpp"

namespace {

// installed starts at an empty library, so console_inputs never dereferences null even before
// use_inputs runs.
const input_library no_inputs;
const input_library* installed = &no_inputs;

}  // namespace

stream_plan current_plan()
{
    return make_stream_plan(settings, player.capabilities);
}

void use_inputs(const input_library& inputs)
{
    // Only the address is kept, so the library must outlive every later playback start;
    // wire_player passes a static one.
    installed = &inputs;
}

const input_library& console_inputs()
{
    return *installed;
}

playback_session console_session()
{
    return {player.requests, player.queue};
}

void start_loading_current()
{
    // A direct_input of 0 is Full Memory mode, as the settings view names it.
    if (settings.direct_input == 0) {
        std::printf("\nLoading");
        std::fflush(stdout);
    }
    start_playback(current_plan(), *installed, console_session());
}
