#pragma once
// A layout as the tests compare it: "FL FR FC", "?" for a channel without a
// speaker, "" for no layout. Header-only: it calls the player's own names.
#include <string>

#include "core/channel_layout.hpp"

inline std::string speaker_names(const channel_layout& l)
{
    std::string t;
    for (int c = 0; c < l.channels; ++c)
        t += std::string(c ? " " : "") + speaker_name(l.at[c]);
    return t;
}
