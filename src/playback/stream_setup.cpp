#include "playback/stream_setup.hpp"

#include <cstdio>
#include <cstring>

#include "core/player_events.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "playback/output_formats.hpp"

int (*playback_input_opener)(const char* path, const input_request& request) = open_input;

bool describe_stream(const stream_plan& plan, stream_format& s)
{
    const int channels = s.format.channels;
    s.input = input_for_kind(s.format.sample_kind);
    export_layout& l = s.layout;
    l.input = s.input;
    l.channels = channels;
    if (s.input != sample_input::dsd) {
        l.kind = export_kind::pcm;
        l.device_format = pcm_format_for_width(plan.width);
        s.device_rate = s.format.sample_rate;
    } else if (plan.input.carrier == dsd_carrier::native) {
        l.kind = export_kind::native_dsd;
        l.device_format = plan.dsd_big_endian ? sample_format::dsd_u32_be : sample_format::dsd_u32_le;
        s.device_rate = s.format.sample_rate / 32;
    } else if (plan.input.carrier == dsd_carrier::dop) {
        l.kind = export_kind::dop;
        l.device_format = pcm_format_for_width(plan.width);
        s.device_rate = s.format.sample_rate / 16;
    } else {
        return false;
    }
    if (channels < 1 || (s.input == sample_input::dsd && channels > export_stage::max_dsd_channels))
        return false;
    s.device_format = l.device_format;
    s.frame_bytes = channels * format_row(l.device_format).bytes;
    export_stage probe;
    probe.start(l);
    s.input_frame_bytes = probe.input_frame_bytes();
    return true;
}

bool open_stream(const stream_plan& plan, bool continues, stream_format& out)
{
    out = stream_format{};
    input_request request = plan.input;
    request.continues_stream = continues;
    request.stop = &player.stop_requested;
    out.handle = playback_input_opener(player.current_path, request);
    if (input_backend.get_format(out.handle, &out.format) == 0 || !describe_stream(plan, out)) {
        input_backend.close_input(out.handle);
        return false;
    }
    return true;
}

void publish_stream_format(int width, const stream_format& s)
{
    // As the device takes it: DoP as 24-bit words at the word rate, native
    // DSD as one bit at the DSD word rate.
    const bool dop = s.layout.kind == export_kind::dop;
    const int bits = dop ? 24 : s.format.bits_per_sample;
    player.stream_bits = bits != 0 ? bits : width;
    player.stream_rate = s.device_rate;
    player.stream_channels = s.format.channels;
    player.stream_live = (s.format.flags & stream_live) != 0;
}

void publish_track_length(int handle)
{
    const double length = input_backend.get_length(handle);
    // A radio stream's nominal length still fits: 99 hours is 356,400 s.
    const int32_t seconds = length > 0 && length < 2147483647.0 ? int32_t(length) : 0;
    player.track_length_s = seconds;
    player.track_length_ms = length > 0 && length < 9e12 ? int64_t(length * 1000) : 0;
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
