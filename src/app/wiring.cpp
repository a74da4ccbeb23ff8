// The application's wiring: sources, console inputs, events, and where
// alsa-lib's messages go.
#include "app/wiring.hpp"

#include "console/console_events.hpp"
#include "console/console_plan.hpp"
#include "core/player_events.hpp"
#include "input/wavpack_input.hpp"
#include "playback/alsa_messages.hpp"
#include "sacd/dsd_source.hpp"

const input_library& wire_player(input_source& ffmpeg)
{
    static wavpack_source wavpack;
    static dsd_source dsd;
    static input_library inputs;
    inputs = {&ffmpeg, &wavpack, &dsd};
    use_inputs(inputs);
    static console_events console;
    install_events(&console);
    install_alsa_message_handler();
    return inputs;
}
