#include "console/settings_commands.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/command_words.hpp"
#include "console/display.hpp"
#include "console/settings_file.hpp"
#include "console/sound_card.hpp"
#include "core/player_state.hpp"
#include "library/browser.hpp"
#include "playback/playback_routines.hpp"
#include "playback/scheduling.hpp"

namespace {

int clamp(int v, int low, int high)
{
    return v < low ? low : v > high ? high : v;
}

void set_direct_input(const std::string&)
{
    settings.direct_input = 1;
    // Direct Input never reuses a decoded file, so its memory goes now.
    forget_loaded_data();
    save_settings();
    show_output_settings();
}

void set_full_memory(const std::string&)
{
    settings.direct_input = 0;
    save_settings();
    show_output_settings();
}

void set_priority(const std::string& word)
{
    settings.priority = clamp(prefix_value(word, 2), 0, 99);
    std::printf("priority: %d\n", settings.priority);
    save_settings();
    apply_scheduling(settings.priority, settings.nice);
}

void set_nice(const std::string& word)
{
    settings.nice = clamp(prefix_value(word, 2), -20, 19);
    std::printf("nice: %d\n", settings.nice);
    save_settings();
    apply_scheduling(settings.priority, settings.nice);
}

// The period and buffer pairs: setting one member of a pair in frames or in
// microseconds leaves the other to the device.
void set_alsa_pair(int32_t& chosen, int32_t& other, int value, const char* what, const char* unit)
{
    chosen = value;
    other = -1;
    if (value < 0)
        std::printf("default %s\n", what);
    else
        std::printf("%s: %d %s\n", what, value, unit);
    save_settings();
}

void set_period_size(const std::string& w)
{
    set_alsa_pair(settings.period_size, settings.period_time, prefix_value(w, 2), "period size", "frames");
}
void set_period_time(const std::string& w)
{
    set_alsa_pair(settings.period_time, settings.period_size, prefix_value(w, 2), "period time", "us");
}
void set_buffer_size(const std::string& w)
{
    set_alsa_pair(settings.buffer_size, settings.buffer_time, prefix_value(w, 2), "buffer size", "frames");
}
void set_buffer_time(const std::string& w)
{
    set_alsa_pair(settings.buffer_time, settings.buffer_size, prefix_value(w, 2), "buffer time", "us");
}

void set_dop(const std::string&)
{
    settings.dsd_mode = 1;
    std::printf("DSD Mode: DoP\n");
    save_settings();
}

void set_native(const std::string&)
{
    if (!player.dsd_le_supported && !player.dsd_be_supported) {
        std::printf("DSD Native mode not supported by DAC or driver\n");
        return;
    }
    settings.dsd_mode = 2;
    std::printf("DSD Mode: Native\n");
    save_settings();
}

void set_pcm(const std::string& word)
{
    settings.dsd_mode = 0;
    std::printf("DSD Mode: PCM\n");
    if (word.size() > 3) {
        switch (prefix_value(word, 3)) {
        case 44: settings.dsd_pcm_rate = 44100; break;
        case 88: settings.dsd_pcm_rate = 88200; break;
        case 176: settings.dsd_pcm_rate = 176400; break;
        case 352: settings.dsd_pcm_rate = 352800; break;
        default: break;
        }
        std::printf("PCM Samplerate for DSD: %d\n", settings.dsd_pcm_rate);
    }
    save_settings();
}

void set_colour(const std::string& word)
{
    settings.colour = prefix_value(word, 2);
    set_colour_roles(settings.colour != 0);
    std::printf("Colors mode %s\n", settings.colour ? "on" : "off");
    save_settings();
}

void choose_card(const std::string&)
{
    select_sound_card();
}

void set_lines_per_page(const std::string& word)
{
    // Stored as given; the paging treats anything below 1 as 1.
    settings.lines_per_page = prefix_value(word, 2);
    save_settings();
    std::printf("Lines per page: %d\n", settings.lines_per_page);
}

void set_access_mode(int mode)
{
    settings.access_mode = mode;
    std::printf("Buffer access mode: %s\n", mode == 0 ? "MMAP" : "RW");
    save_settings();
}

void set_mmap(const std::string&) { set_access_mode(0); }
void set_rw(const std::string&) { set_access_mode(1); }

void set_cores(const std::string& word)
{
    static const char* const names[] = {"no cores select", "single core", "double core"};
    const int v = prefix_value(word, 2);
    settings.cores = v >= 0 && v <= 2 ? v : 0;
    std::printf("Cores: %s\n", names[settings.cores]);
    save_settings();
}

// "fs1" plays a Full Memory file while it loads, "fs0" once it is loaded.
void set_fast_start(const std::string& word)
{
    settings.fast_start = prefix_value(word, 2) != 0 ? 1 : 0;
    std::printf("Full Memory fast start: %s\n", settings.fast_start ? "on" : "off");
    save_settings();
}

void page_up_command(const std::string&)
{
    uint32_t& top = settings.page_top[settings.dir_depth];
    top = page_up(top, page_length(settings.lines_per_page));
    show_list_page();
}

void page_down_command(const std::string&)
{
    uint32_t& top = settings.page_top[settings.dir_depth];
    top = page_down(top, page_length(settings.lines_per_page), file_list.entries.size());
    show_list_page();
}

void help_command(const std::string&) { show_help(); }
void list_command(const std::string&) { show_list_page(); }
void settings_view_command(const std::string&) { show_output_settings(); }

// A settings command: matched by its first `length` characters (a prefix
// command, any longer word with that beginning) or as the whole word.
struct settings_command {
    const char* name;
    bool prefix;
    void (*run)(const std::string& word);
};

// Tried in this order.
constexpr settings_command settings_commands[] = {
    {"di", true, set_direct_input},   {"fm", true, set_full_memory},   {"pr", true, set_priority},
    {"ni", true, set_nice},           {"pf", true, set_period_size},   {"pt", true, set_period_time},
    {"bf", true, set_buffer_size},    {"bt", true, set_buffer_time},   {"dop", true, set_dop},
    {"nat", true, set_native},        {"pcm", true, set_pcm},          {"cl", true, set_colour},
    {"card", true, choose_card},      {"h", false, help_command},      {"H", false, help_command},
    {"l", false, list_command},       {"L", false, list_command},      {"a", false, page_up_command},
    {"A", false, page_up_command},    {"z", false, page_down_command}, {"Z", false, page_down_command},
    {"st", false, settings_view_command}, {"lp", true, set_lines_per_page}, {"mm", true, set_mmap},
    {"rw", true, set_rw},             {"cs", true, set_cores},         {"fs", true, set_fast_start},
};

bool matches(const settings_command& c, const std::string& word)
{
    return c.prefix ? word.compare(0, std::strlen(c.name), c.name) == 0 : word == c.name;
}

}  // namespace

void run_settings_command(const std::string& word)
{
    for (const settings_command& c : settings_commands) {
        if (matches(c, word)) {
            c.run(word);
            return;
        }
    }
    choose_entry(word);
}
