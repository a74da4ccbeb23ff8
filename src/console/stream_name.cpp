// The playing stream's name as the listener knows it.
#include "console/stream_name.hpp"

#include <cstdio>

#include "core/media_input.hpp"
#include "core/player_state.hpp"

std::string dsd_stream_name()
{
    const int32_t dsd_rate = player.stream_dsd_rate;
    if (dsd_rate <= 0)
        return {};
    // Rates that are multiples of 44100 are named by that base, others by 48000: 2822400 gives
    // DSD64, and 3072000, which is no multiple of 44100, gives 3072000 / 48000 = 64 too.
    const int multiple = dsd_rate % 44100 == 0 ? dsd_rate / 44100 : dsd_rate / 48000;
    char text[64] = "";
    switch (dsd_carrier(int32_t(player.stream_carrier))) {
    case dsd_carrier::dop: std::snprintf(text, sizeof text, "DSD%d as DoP", multiple); break;
    case dsd_carrier::native: std::snprintf(text, sizeof text, "DSD%d as native DSD", multiple); break;
    case dsd_carrier::pcm:
        // %g drops trailing zeros, so a stream rate of 176400 shows as "176.4 kHz".
        std::snprintf(text, sizeof text, "DSD%d as PCM at %g kHz", multiple, player.stream_rate / 1000.0);
        break;
    }
    return text;
}
