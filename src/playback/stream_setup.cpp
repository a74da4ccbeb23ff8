#include "playback/stream_setup.hpp"

#include <cstdio>
#include <cstring>

#include "console/display.hpp"
#include "core/clock.hpp"
#include "core/player_state.hpp"
#include "playback/alsa_device.hpp"

int (*playback_input_opener)(const char* path) = open_input;

int device_format_for(int width, int bits_per_sample, bool dsd_be_supported)
{
    switch (width) {
    case 32:
        if (bits_per_sample == 1)
            return dsd_be_supported ? format_dsd_u32_be : format_dsd_u32_le;
        return format_s32_le;
    case 24: return format_s24_3le;
    default: return format_s16_le;
    }
}

bool open_stream(int width, stream_format& out)
{
    out = stream_format{};
    out.handle = playback_input_opener(player.current_path);
    if (input_backend.get_format(out.handle, &out.format) == 0) {
        input_backend.close_input(out.handle);
        return false;
    }
    out.input = input_for_kind(sample_kind);
    out.device_format = device_format_for(width, out.format.bits_per_sample, player.dsd_be_supported != 0);
    out.native_dsd = out.device_format == format_dsd_u32_be || out.device_format == format_dsd_u32_le;
    out.frame_bytes = out.format.channels * device_sample_bytes(out.device_format);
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
    announce_device_once(g, announcement_line_ends);
    show_file_info();
    set_clock_origin();
}

void set_clock_origin()
{
    const int32_t target = player.seek_target_s;
    player.start_time_ms = target >= 0 ? now_ms() - uint32_t(target) * 1000u : now_ms();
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
