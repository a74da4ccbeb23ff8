// Not built yet: no card can be chosen.
#include "console/sound_card.hpp"

#include <cstdio>

bool select_sound_card()
{
    std::fprintf(stderr, "\nsound card selection is not built yet\n");
    return false;
}
