// The words that apply while nothing plays: settings, paging and the choice of
// an entry.
#include "console/settings_commands.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "console/command_words.hpp"
#include "console/display.hpp"
#include "console/failure_text.hpp"
#include "console/page_memory.hpp"
#include "console/printable_text.hpp"
#include "console/settings_file.hpp"
#include "console/sound_card.hpp"
#include "core/player_state.hpp"
#include "core/stream_plan.hpp"
#include "library/browser.hpp"
#include "playback/loaded_music.hpp"
#include "playback/scheduling.hpp"

namespace {

int clamp(int v, int low, int high)
{
    return v < low ? low : v > high ? high : v;
}

void set_direct_input(int)
{
    settings.direct_input = 1;
    // Direct Input never reuses a decoded file, so its memory goes now.
    forget_loaded_data();
    save_settings();
    show_output_settings();
}

void set_full_memory(int)
{
    settings.direct_input = 0;
    save_settings();
    show_output_settings();
}

void set_priority(int value)
{
    settings.priority = clamp(value, 0, 99);
    std::printf("priority: %d\n", settings.priority);
    save_settings();
    apply_scheduling(settings.priority, settings.nice, priority_zero::time_sharing);
}

void set_nice(int value)
{
    settings.nice = clamp(value, -20, 19);
    std::printf("nice: %d\n", settings.nice);
    save_settings();
    apply_scheduling(settings.priority, settings.nice, priority_zero::keeps_class);
}

// The period and buffer pairs: setting one member of a pair in frames or in
// microseconds leaves the other to the device. A value that would make a
// buffer that runs dry is refused with the reason, the setting kept.
void set_alsa_pair(int32_t settings_t::*chosen, int32_t settings_t::*other, int value, const char* what,
                   const char* unit)
{
    settings_t wanted = settings;
    wanted.*chosen = value;
    wanted.*other = -1;
    const geometry_flaw flaw =
        flaw_of(geometry_request{wanted.period_size, wanted.period_time, wanted.buffer_size, wanted.buffer_time});
    if (flaw != geometry_flaw::none) {
        std::printf("Refused: %s %d %s, %s\n", what, value, unit, geometry_flaw_text(flaw).c_str());
        return;
    }
    settings = wanted;
    if (value < 0)
        std::printf("default %s\n", what);
    else
        std::printf("%s: %d %s\n", what, value, unit);
    save_settings();
}

void set_period_size(int v) { set_alsa_pair(&settings_t::period_size, &settings_t::period_time, v, "period size", "frames"); }
void set_period_time(int v) { set_alsa_pair(&settings_t::period_time, &settings_t::period_size, v, "period time", "us"); }
void set_buffer_size(int v) { set_alsa_pair(&settings_t::buffer_size, &settings_t::buffer_time, v, "buffer size", "frames"); }
void set_buffer_time(int v) { set_alsa_pair(&settings_t::buffer_time, &settings_t::buffer_size, v, "buffer time", "us"); }

void set_dop(int)
{
    settings.dsd_mode = 1;
    std::printf("DSD Mode: DoP\n");
    save_settings();
}

void set_native(int)
{
    if (!player.capabilities.native_dsd) {
        std::printf("DSD Native mode not supported by DAC or driver\n");
        return;
    }
    settings.dsd_mode = 2;
    std::printf("DSD Mode: Native\n");
    save_settings();
}

// rate 0 ("pcm" alone) keeps the conversion rate and does not show it.
void set_pcm(int rate)
{
    settings.dsd_mode = 0;
    std::printf("DSD Mode: PCM\n");
    if (rate != 0) {
        settings.dsd_pcm_rate = rate;
        std::printf("PCM Samplerate for DSD: %d\n", settings.dsd_pcm_rate);
    }
    save_settings();
}

void set_colour(int value)
{
    settings.colour = value;
    set_colour_roles(settings.colour != 0);
    std::printf("Colors mode %s\n", settings.colour ? "on" : "off");
    save_settings();
}

void choose_card(int)
{
    select_sound_card();
}

void set_lines_per_page(int value)
{
    if (value < 1) {
        std::printf("Refused: lines per page %d, a page shows at least one line\n", value);
        return;
    }
    settings.lines_per_page = value;
    save_settings();
    std::printf("Lines per page: %d\n", settings.lines_per_page);
}

void set_access_mode(int mode)
{
    settings.access_mode = mode;
    std::printf("Buffer access mode: %s\n", mode == 0 ? "MMAP" : "RW");
    save_settings();
}

void set_mmap(int) { set_access_mode(0); }
void set_rw(int) { set_access_mode(1); }

void set_cores(int value)
{
    static const char* const names[] = {"no cores select", "single core", "double core"};
    settings.cores = value >= 0 && value <= 2 ? value : 0;
    std::printf("Cores: %s\n", names[settings.cores]);
    save_settings();
}

// "fs1" plays a Full Memory file while it loads, "fs0" once it is loaded.
void set_fast_start(int value)
{
    settings.fast_start = value != 0 ? 1 : 0;
    std::printf("Full Memory fast start: %s\n", settings.fast_start ? "on" : "off");
    save_settings();
}

// "liN": N ms of silence before the music wherever the DAC sees a new stream.
void set_settle_time(int value)
{
    settings.settle_ms = clamp(value, 0, max_settle_ms);
    std::printf("DAC settle time: %d ms\n", settings.settle_ms);
    save_settings();
}

void page_up_command(int)
{
    uint32_t& top = current_page_top();
    top = page_up(top, page_length(settings.lines_per_page));
    show_list_page();
}

void page_down_command(int)
{
    uint32_t& top = current_page_top();
    top = page_down(top, page_length(settings.lines_per_page), file_list.entries.size());
    show_list_page();
}

void help_command(int) { show_help(); }
void list_command(int) { show_list_page(); }
void settings_view_command(int) { show_output_settings(); }

// How a settings word is written: the whole word and nothing else, the name
// followed by a whole number, or one of the DSD conversion words.
enum class word_form { exact, number, pcm_rate };

struct settings_command {
    const char* name;
    word_form form;
    void (*run)(int value);
};

constexpr settings_command settings_commands[] = {
    {"di", word_form::exact, set_direct_input},   {"fm", word_form::exact, set_full_memory},
    {"pr", word_form::number, set_priority},      {"ni", word_form::number, set_nice},
    {"pf", word_form::number, set_period_size},   {"pt", word_form::number, set_period_time},
    {"bf", word_form::number, set_buffer_size},   {"bt", word_form::number, set_buffer_time},
    {"dop", word_form::exact, set_dop},           {"nat", word_form::exact, set_native},
    {"pcm", word_form::pcm_rate, set_pcm},        {"cl", word_form::number, set_colour},
    {"card", word_form::exact, choose_card},      {"h", word_form::exact, help_command},
    {"H", word_form::exact, help_command},        {"l", word_form::exact, list_command},
    {"L", word_form::exact, list_command},        {"a", word_form::exact, page_up_command},
    {"A", word_form::exact, page_up_command},     {"z", word_form::exact, page_down_command},
    {"Z", word_form::exact, page_down_command},   {"st", word_form::exact, settings_view_command},
    {"lp", word_form::number, set_lines_per_page}, {"mm", word_form::exact, set_mmap},
    {"rw", word_form::exact, set_rw},             {"cs", word_form::number, set_cores},
    {"fs", word_form::number, set_fast_start},    {"li", word_form::number, set_settle_time},
};

// The command's value when the word is written in its form.
std::optional<int> match(const settings_command& c, const std::string& word)
{
    switch (c.form) {
    case word_form::exact:
        return word == c.name ? std::optional<int>(0) : std::nullopt;
    case word_form::number:
        return word.compare(0, std::strlen(c.name), c.name) == 0 ? prefix_value(word, std::strlen(c.name))
                                                                  : std::nullopt;
    case word_form::pcm_rate:
        return pcm_word_rate(word);
    }
    return std::nullopt;
}

}  // namespace

void run_settings_command(const std::string& word)
{
    for (const settings_command& c : settings_commands) {
        if (const std::optional<int> value = match(c, word)) {
            c.run(*value);
            return;
        }
    }
    // A word of no command's form is refused whole: read by prefix or by
    // leading digits, a typo would change (and save) a setting.
    if (parse_entry_word(word).valid)
        choose_entry(word);
    else
        std::fprintf(stderr, "Unknown command: %s (h for help)\n", printable(word).c_str());
}
