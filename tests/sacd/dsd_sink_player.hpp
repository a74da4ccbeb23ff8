#pragma once
// The real binary at a DAC's settings in a DSD output mode, into the file
// sink, with time for the DSD work a sanitized build does slowly.
#include "support/player_fixture.hpp"

struct dsd_sink_player : player_fixture {
    dsd_sink_player(int dsd_mode, int direct_input)
        : player_fixture(device_like_settings(direct_input, dsd_mode), alsa_setup::sink, 60000)
    {
    }
};
