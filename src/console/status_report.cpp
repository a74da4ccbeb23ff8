// The published state as the "key: value" lines of `tessaly --status`.
#include "console/status_report.hpp"

#include <cstdio>

#include "console/printable_text.hpp"
#include "console/stream_name.hpp"
#include "core/media_input.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "playback/output_formats.hpp"

namespace {

// A value on one line whatever a file name or a tag holds: control
// characters (a line end above all) would start a line of their own, and
// the report is printed on a terminal.
std::string one_line(const std::string& text)
{
    return printable(text);
}

void add(std::string& report, const char* key, const std::string& value)
{
    report += key;
    report += ": ";
    report += one_line(value);
    report += '\n';
}

std::string seconds_text(int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", (long long)(ms / 1000), (long long)(ms % 1000));
    return text;
}

std::string pcm_format_name()
{
    if (player.stream_kind == sample_kind_float)
        return "PCM float";
    return "PCM " + std::to_string(int(player.stream_bits)) + " bit";
}

}  // namespace

std::string status_report()
{
    std::string report;
    if (!is_playing()) {
        add(report, "state", "stopped");
        return report;
    }
    add(report, "state", player.requests.paused ? "paused" : "playing");
    add(report, "file", player.playing_file.get());
    if (const std::string title = title_line.get(); !title.empty())
        add(report, "title", title);
    add(report, "position", seconds_text(elapsed_ms()));
    if (!player.stream_live)
        add(report, "length", seconds_text(player.track_length_ms));
    const std::string dsd = dsd_stream_name();
    add(report, "format", dsd.empty() ? pcm_format_name() : dsd);
    add(report, "rate", std::to_string(dsd.empty() ? int(player.stream_rate) : int(player.stream_dsd_rate)));
    add(report, "channels", std::to_string(int(player.stream_channels)));
    add(report, "device_format", format_row(player.device_format).name);
    add(report, "device_rate", std::to_string(int(player.device_rate)));
    add(report, "bit_perfect", player.bit_perfect.get());
    return report;
}
