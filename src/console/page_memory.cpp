// The browser's paging memory, at any depth.
#include "console/page_memory.hpp"

#include <cstddef>
#include <vector>

namespace {

// Page tops of the levels below the record's last slot, deepest last; empty
// while the user is no deeper than max_dir_depth.
std::vector<uint32_t> deep_levels;

}  // namespace

uint32_t& current_page_top()
{
    return deep_levels.empty() ? settings.page_top[settings.dir_depth] : deep_levels.back();
}

void enter_page_level()
{
    if (settings.dir_depth < max_dir_depth) {
        settings.dir_depth += 1;
        settings.page_top[settings.dir_depth] = 0;
    } else {
        deep_levels.push_back(0);
    }
}

void leave_page_level()
{
    if (!deep_levels.empty())
        deep_levels.pop_back();
    else if (settings.dir_depth > 0)
        settings.dir_depth -= 1;
}

void forget_deep_page_levels()
{
    deep_levels.clear();
}

settings_t settings_as_stored(const settings_t& s)
{
    settings_t stored = s;
    if (deep_levels.empty())
        return stored;
    // Levels 0 .. max_dir_depth in the record, then the deep ones: the last
    // twenty of that sequence.
    constexpr size_t slots = sizeof s.page_top / sizeof s.page_top[0];
    std::vector<uint32_t> levels(s.page_top, s.page_top + slots);
    levels.insert(levels.end(), deep_levels.begin(), deep_levels.end());
    for (size_t i = 0; i < slots; ++i)
        stored.page_top[i] = levels[levels.size() - slots + i];
    stored.dir_depth = max_dir_depth;
    return stored;
}
