// Moving through the play queue.
#include "core/play_queue.hpp"

#include <cstring>

bool play_queue::choose(int32_t i)
{
    if (i < 0 || i >= count)
        return false;
    index = i;
    // A slot is the size of current_path: the whole slot, its text always
    // ended.
    static_assert(sizeof entries[0] == sizeof current_path);
    std::memcpy(current_path, entries[i], sizeof current_path);
    current_path[sizeof current_path - 1] = '\0';
    return true;
}
