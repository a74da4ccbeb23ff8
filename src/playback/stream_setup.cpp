#include "playback/stream_setup.hpp"

#include <cstdio>
#include <cstring>

#include "core/player_events.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "playback/output_formats.hpp"

int (*playback_input_opener)(const char* path, const input_request& request) = open_input;

sample_format device_format_for(int width, int bits_per_sample, bool dsd_big_endian)
{
    if (width == 32 && bits_per_sample == 1)
        return dsd_big_endian ? sample_format::dsd_u32_be : sample_format::dsd_u32_le;
    return pcm_format_for_width(width);
}

bool open_stream(const stream_plan& plan, stream_format& out)
{
    out = stream_format{};
    out.handle = playback_input_opener(player.current_path, plan.input);
    if (input_backend.get_format(out.handle, &out.format) == 0) {
        input_backend.close_input(out.handle);
        return false;
    }
    out.input = input_for_kind(out.format.sample_kind);
    out.device_format = device_format_for(plan.width, out.format.bits_per_sample, plan.dsd_big_endian);
    out.native_dsd = format_row(out.device_format).native_dsd;
    out.frame_bytes = out.format.channels * format_row(out.device_format).bytes;
    return true;
}

void publish_stream_format(int width, const stream_format& s)
{
    player.stream_bits = s.format.bits_per_sample != 0 ? s.format.bits_per_sample : width;
    player.stream_rate = s.format.sample_rate;
    player.stream_channels = s.format.channels;
}

void publish_track_length(int handle)
{
    const double length = input_backend.get_length(handle);
    // A radio stream's nominal length still fits: 99 hours is 356,400 s.
    const int32_t seconds = length > 0 && length < 2147483647.0 ? int32_t(length) : 0;
    player.track_length_s = seconds;
    format_track_length(seconds, player.track_length_text, sizeof player.track_length_text);
}

void begin_file_output(const device_geometry& g, int announcement_line_ends)
{
    events().device_installed(g, announcement_line_ends);
    events().file_started();
    start_clock_for_file();
}

bool advance_playlist()
{
    const int32_t index = player.playlist_index;
    if (index >= player.playlist_count - 1)
        return false;
    player.playlist_index = index + 1;
    std::snprintf(player.current_path, sizeof player.current_path, "%s", player.playlist[index + 1]);
    return true;
}

void reset_stream_fields()
{
    player.stream_channels = 2;
    player.stream_rate = 44100;
    player.stream_bits = 16;
}
