#include "playback/stream_setup.hpp"

#include <cstdio>
#include <cstring>

#include "core/player_events.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "playback/alsa_errors.hpp"
#include "playback/output_formats.hpp"

int (*playback_input_opener)(const char* path, const input_request& request, std::string* failure) = open_input;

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
    out.handle = playback_input_opener(player.current_path, request, &out.failure);
    if (input_backend.get_format(out.handle, &out.format) == 0) {
        input_backend.close_input(out.handle);
        return false;
    }
    if (!describe_stream(plan, out)) {
        out.failure = "a stream the player cannot send to a device";
        input_backend.close_input(out.handle);
        return false;
    }
    return true;
}

void publish_stream_format(int width, const stream_format& s)
{
    const int bits = s.format.bits_per_sample;
    player.stream_bits = bits != 0 ? bits : width;
    player.stream_rate = s.device_rate;
    player.stream_channels = s.format.channels;
    player.stream_kind = s.format.sample_kind;
    player.stream_dsd_rate = s.input == sample_input::dsd ? s.format.sample_rate : s.format.dsd_rate;
    const dsd_carrier carrier = s.layout.kind == export_kind::dop          ? dsd_carrier::dop
                                : s.layout.kind == export_kind::native_dsd ? dsd_carrier::native
                                                                           : dsd_carrier::pcm;
    player.stream_carrier = int32_t(carrier);
    player.stream_live = (s.format.flags & stream_live) != 0;
    player.playing_file.set(player.current_path);
}

double stored_seconds(const stream_format& s, int64_t bytes)
{
    if (s.input == sample_input::dsd)
        return s.format.sample_rate > 0 ? double(bytes / s.format.channels) / (s.format.sample_rate / 8.0) : 0.0;
    return s.device_rate > 0 ? double(bytes / s.frame_bytes) / s.device_rate : 0.0;
}

void publish_track_length(double length)
{
    // A radio stream's nominal length still fits: 99 hours is 356,400 s.
    const int32_t seconds = length > 0 && length < 2147483647.0 ? int32_t(length) : 0;
    player.track_length_s = seconds;
    player.track_length_ms = length > 0 && length < 9e12 ? int64_t(length * 1000) : 0;
}

void begin_file_output(const output_device& d, const stream_format& s, int announcement_line_ends)
{
    publish_device_status(d, s.device_format, s.device_rate, s.format.channels);
    events().device_installed(d.geometry, announcement_line_ends);
    events().file_started();
    start_clock_for_file();
}

file_outcome skip_unopenable_file(const stream_format& s)
{
    // A stop interrupts an open that waits on the network: that is the
    // stop, not a file to pass over (the next one would be opened under the
    // same request).
    if (player.stop_requested)
        return file_outcome::stopped;
    events().file_unplayable(player.current_path,
                             s.failure.empty() ? "not a file the player can read" : s.failure.c_str());
    return file_outcome::skipped;
}

file_outcome skip_file_without_memory()
{
    events().file_unplayable(player.current_path, "not enough memory for it");
    return file_outcome::skipped;
}

bool falls_back_to_pcm(const stream_plan& plan, const device_setup& setup, const stream_format& s,
                       stream_plan& pcm)
{
    if (setup.failure != setup_failure::stream_refused || s.input != sample_input::dsd)
        return false;
    char reason[160];
    std::snprintf(reason, sizeof reason, "The sound device does not take DSD%d as %s at %g kHz",
                  s.format.sample_rate / 44100, s.layout.kind == export_kind::dop ? "DoP" : "native DSD",
                  s.device_rate / 1000.0);
    input_backend.close_input(s.handle);
    events().dsd_converted_for_device(reason);
    pcm = plan;
    pcm.input.carrier = dsd_carrier::pcm;
    return true;
}

file_outcome report_setup_failure(const device_setup& setup, const stream_format& s)
{
    switch (setup.failure) {
    case setup_failure::stream_refused: {
        char reason[256];
        std::snprintf(reason, sizeof reason, "the sound device does not take %d channel%s at %d Hz in %s (%s)",
                      s.format.channels, s.format.channels == 1 ? "" : "s", s.device_rate,
                      format_row(s.device_format).name, alsa_error_text(setup.error));
        events().file_unplayable(player.current_path, reason);
        return file_outcome::skipped;
    }
    case setup_failure::setup_refused:
        events().device_setup_refused(setup.error);
        return file_outcome::device_gone;
    case setup_failure::cannot_open:
    case setup_failure::none:
        break;
    }
    events().device_unavailable(setup.error);
    return file_outcome::device_gone;
}

file_outcome outcome_of(const loop_result& r)
{
    switch (r.end) {
    case loop_end::device_lost:
        events().device_lost(r.error);
        return file_outcome::device_gone;
    case loop_end::stopped:
        return file_outcome::stopped;
    case loop_end::finished:
        break;
    }
    return player.stop_requested ? file_outcome::stopped : file_outcome::finished;
}

bool continue_with_next(file_outcome outcome)
{
    if (outcome == file_outcome::stopped)
        return false;
    if (outcome == file_outcome::device_gone) {
        events().playback_ended(false);
        return false;
    }
    if (!advance_playlist()) {
        events().playback_ended(outcome == file_outcome::skipped);
        return false;
    }
    return true;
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
    player.stream_kind = sample_kind_s16;
    player.stream_dsd_rate = 0;
    player.stream_carrier = 0;
}
