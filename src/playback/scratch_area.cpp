// The playback thread's scratch area.
#include "playback/scratch_area.hpp"

#include <cstring>

namespace {

alignas(64) uint8_t area[scratch_size];

}  // namespace

uint8_t* scratch_area()
{
    return area;
}

void touch_scratch_area()
{
    std::memset(area, 0, sizeof area);
}
