// Arbitrary bytes as "./config.dat": whatever they hold, the loaded settings
// are ones the rest of the player can index and divide with, and saving them
// then loading again gives the same settings back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/settings_file.hpp"

namespace {

void check_usable(const settings_t& s)
{
    if (s.dir_depth < 0 || s.dir_depth > max_dir_depth)
        std::abort();
    if (s.lines_per_page < 0)
        std::abort();
    if (s.dsd_mode < 0 || s.dsd_mode > 2 || s.cores < 0 || s.cores > 2)
        std::abort();
    if (s.access_mode != 0 && s.access_mode != 1)
        std::abort();
    if (s.dsd_pcm_rate != 44100 && s.dsd_pcm_rate != 88200 && s.dsd_pcm_rate != 176400 && s.dsd_pcm_rate != 352800)
        std::abort();
    if (s.priority < 0 || s.priority > 99 || s.nice < -20 || s.nice > 19)
        std::abort();
    if (s.period_size > 0 && s.period_time != -1)
        std::abort();
    if (s.buffer_size > 0 && s.buffer_time != -1)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    settings_t loaded;
    settings_from_bytes(loaded, data, int(size < 4096 ? size : 4096));
    normalise_settings(loaded);
    check_usable(loaded);

    uint8_t saved[settings_file_size];
    settings_to_bytes(loaded, saved);
    settings_t again;
    settings_from_bytes(again, saved, settings_file_size);
    normalise_settings(again);
    if (std::memcmp(&again, &loaded, sizeof loaded) != 0)
        std::abort();
    return 0;
}
