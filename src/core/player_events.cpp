// The installed listener of the engine's events, or a silent one.
#include "core/player_events.hpp"

namespace {

player_events silent;
player_events* installed = &silent;

}  // namespace

player_events& events()
{
    return *installed;
}

void install_events(player_events* e)
{
    installed = e ? e : &silent;
}
