#pragma once
// Settings for running the real binary against the file sink, header-only
// because the support library links none of the player's own code.
#include <string>

#include "console/settings_file.hpp"
#include "support/files.hpp"

// Writes `s` as config.dat and path.txt naming `music` (when not empty)
// into the working directory `work`.
inline void write_player_settings(const std::string& work, const settings_t& s, const std::string& music = "")
{
    uint8_t bytes[settings_file_size];
    settings_to_bytes(s, bytes);
    write_file(work + "/config.dat", bytes, sizeof bytes);
    if (!music.empty())
        write_file(work + "/path.txt", music);
}

// Colours off and a device-like period and buffer: the sink would otherwise
// choose a buffer of hundreds of millions of frames.
inline void write_sink_settings(const std::string& work, const std::string& music)
{
    settings_t s;
    s.colour = 0;
    s.period_time = 10000;
    s.buffer_time = 80000;
    write_player_settings(work, s, music);
}

// What a listener's DAC runs at: colours off, a 10 ms period and a 100 ms
// buffer, with the memory mode and the DSD output mode of the case.
inline settings_t device_like_settings(int direct_input, int dsd_mode = 0)
{
    settings_t s;
    s.colour = 0;
    s.direct_input = direct_input;
    s.dsd_mode = dsd_mode;
    s.period_time = 10000;
    s.buffer_time = 100000;
    return s;
}
