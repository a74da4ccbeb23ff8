// Everything the console prints about the player: listing, file information,
// time, cue tracks, device, help and settings.
#include "console/display.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "console/page_memory.hpp"
#include "console/printable_text.hpp"
#include "console/speaker_info.hpp"
#include "console/stream_name.hpp"
#include "core/media_input.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "core/settings.hpp"
#include "library/browser.hpp"
#include "library/cue_sheet.hpp"
#include "playback/output_formats.hpp"

// All colour roles start as empty strings, so output stays plain until set_colour_roles(true) is
// called.
const char* colour_file = "";
const char* colour_cue = "";
const char* colour_text = "";
const char* colour_info = "";
const char* colour_hint = "";
const char* colour_reset = "";

// All six roles switch together, so each coloured text is closed by a colour_reset that matches
// it.
void set_colour_roles(bool on)
{
    colour_file = on ? "\033[1;32m" : "";
    colour_cue = on ? "\033[1;33m" : "";
    colour_text = on ? "\033[0;36m" : "";
    colour_info = on ? "\033[0;33m" : "";
    colour_hint = on ? "\033[1;36m" : "";
    colour_reset = on ? "\033[0m" : "";
}

namespace {

// What the listener needs of the stream's rate and depth: a PCM source's
// rate and real bit depth ("float" for a lossy decoder's floats); a DSD
// source's rate in its usual name, how it goes to the device, and its one
// bit.
std::string stream_rate_text()
{
    // A non-empty DSD name marks a DSD source. The PCM rate and depth fields are then not printed
    // at all.
    const std::string dsd = dsd_stream_name();
    if (!dsd.empty())
        return dsd + "   Bits per sample: 1";
    // 96 bytes hold the two label texts and two ints of any size.
    char text[96];
    if (player.stream_kind == sample_kind_float)
        std::snprintf(text, sizeof text, "%d   Bits per sample: float", int(player.stream_rate));
    else
        std::snprintf(text, sizeof text, "%d   Bits per sample: %d", int(player.stream_rate), int(player.stream_bits));
    return text;
}

}  // namespace

void show_file_info()
{
    // The file heard, which after a gapless join is not yet the one the
    // playback thread reads.
    std::printf("\n%s(%d/%d)   \n", colour_info, int(player.heard_index) + 1, int(player.queue.count));
    std::printf("%s%s%s\n", colour_file, printable(player.playing_file.get()).c_str(), colour_reset);
    // Formatted here from the one published number: a text the playback
    // thread rewrote while this printed it could show half of each.
    // A live stream has no length; the nominal one it is given for the
    // clock would read as a broadcast of 99 hours.
    char length_text[32] = "live";
    if (!player.stream_live)
        format_track_length(player.track_length_s, length_text, sizeof length_text);
    std::printf("%sLength: %s   Channels: %d   Samplerate: %s", colour_info, length_text,
                int(player.stream_channels), stream_rate_text().c_str());
    show_speaker_order();
    // Known once a device was set up for the stream.
    if (const std::string verdict = player.bit_perfect.get(); !verdict.empty())
        std::printf("\nBit-perfect: %s", verdict.c_str());
    // The title is fetched once into a local copy, so the emptiness test and the print see the
    // same text.
    const std::string title = title_line.get();
    if (!title.empty())
        std::printf("\n%s%s", colour_text, printable(title).c_str());
    std::printf("%s\n\n", colour_reset);
    std::fflush(stdout);
    // Standard output is flushed first, so the prompt on standard error comes after the
    // information and not among it.
    std::fputs("> ", stderr);
}

void show_device_status()
{
    const int32_t rate = player.device_rate;
    // Frames become milliseconds at the device rate: 4096 frames at 44100 Hz is about 92.9 ms. A
    // rate of 0 gives 0 instead of a division by zero.
    const auto in_ms = [rate](int64_t frames) { return rate > 0 ? double(frames) * 1000.0 / rate : 0.0; };
    const uint32_t buffer = player.device_buffer;
    std::printf("\n%sDevice: %s\n", colour_text, printable(player.device_name.get()).c_str());
    std::printf("Format: %s   Rate: %d Hz   Channels: %d\n", format_row(player.device_format).name, int(rate),
                int(player.device_channels));
    std::printf("Period: %u frames   Buffer: %u frames (%.1f ms)\n", unsigned(player.device_period), unsigned(buffer),
                in_ms(buffer));
    std::printf("Delay: %.1f ms   Underruns since the file started: %u\n", in_ms(player.device_delay),
                unsigned(player.underruns));
    std::printf("Bit-perfect: %s%s\n", player.bit_perfect.get().c_str(), colour_reset);
    std::fflush(stdout);
}

void show_time()
{
    const uint32_t elapsed = elapsed_ms();
    // Minutes do not wrap at the hour: 3 725 000 ms prints "time 62:05".
    std::fprintf(stderr, "time %02u:%02u", elapsed / 60000u, elapsed / 1000u % 60u);
}

void show_cue_info()
{
    // A sheet with no track names prints nothing, not even the blank line.
    if (cue_sheet.track_names.empty())
        return;
    std::printf("\n");
    // When nothing plays, the track is 0. Numbering starts at 1, so no row gets the highlight.
    const int playing_track = is_playing() ? current_cue_track(cue_sheet.cue_track_starts, elapsed_ms()) : 0;
    if (!cue_sheet.performer.empty())
        std::printf("%sArtist: %s%s", colour_text, colour_file, printable(cue_sheet.performer).c_str());
    if (!cue_sheet.title.empty())
        std::printf("%s   Album: %s%s", colour_text, colour_file, printable(cue_sheet.title).c_str());
    if (!cue_sheet.date.empty())
        std::printf("%s   Year: %s%s", colour_text, colour_file, printable(cue_sheet.date).c_str());
    std::printf("\n");
    for (size_t i = 0; i < cue_sheet.track_names.size(); ++i) {
        const int n = int(i) + 1;
        // The playing track's name takes colour_hint, and the other names take colour_cue.
        std::printf("%s%02d   %s%s   %s%s%s\n", colour_file, n, colour_text,
                    printable(cue_sheet.track_times[i]).c_str(), n == playing_track ? colour_hint : colour_cue,
                    printable(cue_sheet.track_names[i]).c_str(),
                    colour_reset);
        std::fflush(stdout);
    }
}

void show_short_help()
{
    std::printf("\n%s[-+]ss, [-+]mm.ss  [relative] jump to seconds, minutes:seconds\n"
                ".<value>  play track number <value> from this file (.cue preload required)\n"
                "S  Stop   N  Next   P  Prev   B [Un]Pause   I  File info   C .cue info   X  Exit%s\n",
                colour_hint, colour_reset);
    std::fflush(stdout);
}

void show_help()
{
    std::fputs("Commands:\n"
               "<value> - play file number <value>\n"
               "<val1>.<val2> - play track number <val2> from file number <val1> (.cue preload required)\n"
               "pf<value> - period frames\n"
               "pt<value> - period time (us)\n"
               "bf<value> - buffer frames\n"
               "bt<value> - buffer time (us)\n"
               "di - Direct Input mode\n"
               "fm - Full Memory mode\n"
               "fs<value> - Full Memory fast start: play while loading (0/1)\n"
               "li<value> - DAC settle time: ms of silence before a new stream (0...2000)\n"
               "pr<value> - process priority (0...99)\n"
               "ni<value> - process nice (-20...19)\n"
               "pcm - DSD->PCM mode (pcm, pcm44, pcm88, pcm176, pcm352) \n"
               "dop - DSD DoP mode\n"
               "nat - DSD Native mode\n"
               "card - select sound card\n"
               "cl<value> - colors mode on/off (1/0)\n"
               "lp<value> - lines per page\n"
               "mm - MMAP buffer access mode\n"
               "rw - RW buffer access mode\n"
               "cs<value> - no cores select / single / double (0/1/2)  \n"
               "st - view settings  \n"
               "l - list of files\n"
               "a - page up\n"
               "z - page down\n"
               "x - exit\n"
               "Enter - repeat last command\n",
               stdout);
    std::fflush(stdout);
}

void show_first_hint()
{
    std::printf("\n%sTo play an entry, type its number and Enter. While it plays, type:\n"
                "1:30 or +10 to seek, b to pause and resume, s to stop (h help, x exit).%s\n",
                colour_hint, colour_reset);
    std::fflush(stdout);
}

// A value of -1 means unset. Frames win over microseconds, and when both are unset the line says
// "default".
static void print_pair_setting(const char* label, int32_t frames, int32_t micros)
{
    if (frames != -1)
        std::printf("%s%i frames\n", label, frames);
    else if (micros != -1)
        std::printf("%s%i us\n", label, micros);
    else
        std::printf("%sdefault\n", label);
}

void show_settings_view()
{
    static const char* const dsd_modes[] = {"PCM", "DoP", "Native"};
    static const char* const core_modes[] = {"no cores select", "single core", "double core"};
    sched_param param{};
    // The calling process's own scheduling priority is shown, as read now, rather than the stored
    // setting.
    sched_getparam(0, &param);
    std::printf("Mode: %s\n", settings.direct_input ? "Direct Input" : "Full Memory");
    std::printf("Process priority: %d\n", param.sched_priority);
    std::printf("Process nice: %d\n", getpriority(PRIO_PROCESS, 0));
    print_pair_setting("ALSA Period: ", settings.period_size, settings.period_time);
    print_pair_setting("ALSA Buffer: ", settings.buffer_size, settings.buffer_time);
    // A mode outside 0..2 prints the first name rather than reading past the table, and so does
    // the cores line below.
    std::printf("DSD Mode: %s\n", dsd_modes[settings.dsd_mode >= 0 && settings.dsd_mode <= 2 ? settings.dsd_mode : 0]);
    if (player.capabilities.native_dsd)
        std::printf("Supports DSD Native mode: yes (%s)\n", format_row(*player.capabilities.native_dsd).name);
    else
        std::printf("Supports DSD Native mode: no\n");
    // The PCM rate only matters while DSD is converted to PCM (mode 0), so it is hidden in the
    // other modes.
    if (settings.dsd_mode == 0)
        std::printf("PCM Samplerate for DSD: %d\n", settings.dsd_pcm_rate);
    std::printf("Buffer access mode: %s\n", settings.access_mode == 0 ? "MMAP" : "RW");
    std::printf("Cores: %s\n", core_modes[settings.cores >= 0 && settings.cores <= 2 ? settings.cores : 0]);
    std::printf("Full Memory fast start: %s\n", settings.fast_start ? "on" : "off");
    std::printf("DAC settle time: %d ms\n", settings.settle_ms);
    std::fflush(stdout);
}

void show_output_settings()
{
    std::printf("%d bit output\n", format_row(player.capabilities.pcm_format).bits);
    show_settings_view();
}

uint32_t announced_buffer_time(const device_geometry& g)
{
    // A period size of 0 gives 0 rather than dividing by zero.
    if (g.period_size == 0)
        return 0;
    // Multiplying first keeps the precision: a 10 000 us period, a 4096-frame buffer and a
    // 1024-frame period give 40 000 us.
    return uint32_t(g.period_time) * uint32_t(g.buffer_size) / uint32_t(g.period_size);
}

void show_device_announcement(const device_geometry& g, int line_ends)
{
    std::printf("\n%sALSA period: %lu frames, %u us\n", colour_text, (unsigned long)g.period_size, g.period_time);
    std::printf("ALSA buffer: %lu frames, %u us%s", (unsigned long)g.buffer_size, announced_buffer_time(g),
                colour_reset);
    // The caller picks how many line ends follow the buffer line, which sets the spacing before
    // what it prints next.
    for (int i = 0; i < line_ends; ++i)
        std::putchar('\n');
    std::fflush(stdout);
}

namespace {

void print_entry(size_t index, const std::string& name, const char* colour, const char* reset)
{
    // The parent entry is printed bare, without colour and without the listed path.
    if (name == "..")
        std::printf("%zu    ..\n", index);
    else
        std::printf("%s%zu    %s%s%s%s\n", colour, index, printable(file_list.listed_path).c_str(),
                    file_list.is_root ? "" : "/", printable(name).c_str(), reset);
    std::fflush(stdout);
}

}  // namespace

void show_list_page()
{
    const auto& entries = file_list.entries;
    // A top at or past the end prints nothing, not even the leading blank line.
    const size_t top = current_page_top();
    if (top >= entries.size())
        return;
    std::printf("\n");
    // The page is cut at the end of the listing: with 50 entries, a top of 40 and 20 lines per
    // page, entries 40 to 49 are printed.
    const size_t end = std::min<size_t>(entries.size(), top + page_length(settings.lines_per_page));
    // Entries come in this order: directories, then playable files, then the rest, such as cue
    // sheets. Directories are uncoloured, files take colour_file, and the rest take colour_cue.
    const size_t files_end = file_list.directory_count + file_list.file_count;
    for (size_t i = top; i < end; ++i) {
        if (i < file_list.directory_count)
            print_entry(i, entries[i], "", "");
        else
            print_entry(i, entries[i], i < files_end ? colour_file : colour_cue, colour_reset);
    }
    std::fflush(stdout);
}

bool read_directory(const char* path)
{
    // On success the listing is already replaced. Only a failure prints anything here, on standard
    // error.
    if (read_listing(path))
        return true;
    std::fprintf(stderr, "Can't read %s\n", printable(path).c_str());
    return false;
}

bool list_directory(const char* path)
{
    if (!read_directory(path))
        return false;
    // Nothing is printed when reading fails; the error line from read_directory is the only
    // output.
    show_list_page();
    return true;
}
