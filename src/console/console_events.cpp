// The console's texts for the engine's events.
#include "console/console_events.hpp"

#include <cstdio>

#include "console/display.hpp"
#include "console/failure_text.hpp"
#include "console/printable_text.hpp"
#include "core/clock.hpp"
#include "core/player_state.hpp"
#include "library/cue_sheet.hpp"

void console_events::cue_sheet_found(const cue_sheet_t& sheet)
{
    // The shared cue_sheet is replaced as a whole, and the display reads it from there.
    cue_sheet = sheet;
    show_cue_info();
}

void console_events::cue_text_found(const std::string& text)
{
    parse_cue_text(text);
    // Text that parses to no lines is dropped without a word.
    if (!cue_sheet.lines.empty())
        show_cue_info();
}

void console_events::device_installed(const device_geometry& g, int line_ends)
{
    // Once per thread start, and the short help after the first of the process.
    if (!player.announce_device)
        return;
    show_device_announcement(g, line_ends);
    // Clearing the flag makes any later installs of the same thread start print nothing.
    player.announce_device = 0;
    if (player.show_help_once) {
        show_short_help();
        player.show_help_once = 0;
    }
}

void console_events::file_started()
{
    show_file_info();
}

void console_events::live_stream_streamed()
{
    std::printf("\nLive stream: played as it arrives, not loaded into memory\n");
    std::fflush(stdout);
}

void console_events::next_file_loading()
{
    // "Loading" and the dots from load_progress share one unended line on standard error. The next
    // message starts with its own line end.
    std::fputs("Loading", stderr);
}

void console_events::load_progress()
{
    std::fputc('.', stderr);
}

void console_events::file_unplayable(const char* path, const status& why)
{
    std::fprintf(stderr, "\nCannot play %s: %s\n", printable(path).c_str(), printable(failure_text(why)).c_str());
}

void console_events::seek_refused(const char* path, const status& why)
{
    std::fprintf(stderr, "\nCannot seek in %s: %s\n", printable(path).c_str(), printable(failure_text(why)).c_str());
}

void console_events::dsd_converted_for_device(const status& why)
{
    std::fprintf(stderr, "\n%s: converting it to PCM\n", failure_text(why).c_str());
}

// The count is not used; only the time of each line matters.
void console_events::underrun(uint32_t)
{
    // A device that keeps running dry is not allowed to flood the console.
    static uint32_t last_shown = 0;
    static bool shown = false;
    const uint32_t now = now_ms();
    // The unsigned subtraction still gives the right gap when now_ms wraps. The first underrun is
    // always shown. With a 1000 ms interval, lines at 5000 and 5400 ms give one line, and another
    // follows at 6000 ms.
    if (shown && now - last_shown < underrun_line_interval_ms)
        return;
    shown = true;
    last_shown = now;
    std::fputs("underrun occurred\n", stderr);
}

void console_events::device_failed(const status& why)
{
    std::fprintf(stderr, "\n%s\n", failure_text(why).c_str());
}

void console_events::playback_ended(bool nothing_left)
{
    if (nothing_left)
        std::fputs("\nNo file left to play.\n", stderr);
    // The prompt goes to standard error, like the other event texts.
    std::fputs("\n> ", stderr);
}
