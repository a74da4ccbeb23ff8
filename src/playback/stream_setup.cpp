// The steps both memory modes take around each file.
#include "playback/stream_setup.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/player_events.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "playback/bit_perfect.hpp"
#include "playback/output_formats.hpp"

// The input kind, channel count and layout are set before any check, so a stream refused with
// false still has them filled in; only a true result fills the device fields.
bool describe_stream(const stream_plan& plan, stream_format& s)
{
    const int channels = s.format.channels;
    s.input = input_for_kind(s.format.sample_kind);
    export_layout& l = s.layout;
    l.input = s.input;
    l.channels = channels;
    if (channels < 1)
        return false;
    if (s.input != sample_input::dsd) {
        l.kind = export_kind::pcm;
        l.device_format = plan.pcm_format;
    } else {
        // DSD bytes leave as the one carrier rule says, which is the rule the
        // input followed when it delivered them as bytes.
        const std::optional<dsd_carrier> carrier = carrier_for(plan, channels, s.format.sample_rate);
        if (!carrier || *carrier == dsd_carrier::pcm || channels > export_stage::max_dsd_channels)
            return false;
        const bool native = *carrier == dsd_carrier::native;
        l.kind = native ? export_kind::native_dsd : export_kind::dop;
        l.device_format = native ? plan.native_format : plan.pcm_format;
    }
    s.device_format = l.device_format;
    // For example, two channels of a 4-byte device format make an 8-byte frame.
    s.frame_bytes = channels * format_row(l.device_format).bytes;
    // A throwaway export stage, started on the same layout, supplies the input bytes per device
    // frame, so the count comes from the code that converts later. Worked numbers for the rate
    // below: DSD64 at 2,822,400 gives 176,400 as DoP and 88,200 as native DSD.
    export_stage probe;
    probe.start(l);
    s.input_frame_bytes = probe.input_frame_bytes();
    // A device frame of DSD is input_frame_bytes / channels DSD bytes of
    // each channel: 2 for DoP (rate / 16), a native sample's bytes (4:
    // rate / 32).
    s.device_rate = s.input == sample_input::dsd ? s.format.sample_rate / (8 * (s.input_frame_bytes / channels))
                                                 : s.format.sample_rate;
    return true;
}

std::unique_ptr<media_input> open_stream(const stream_plan& plan, const input_library& inputs,
                                         const playback_session& session, bool continues, stream_format& out)
{
    // The reset keeps a previous file's failure, title or layout from surviving into this one.
    out = stream_format{};
    input_request request;
    request.plan = plan;
    request.continues_stream = continues;
    // The stop flag is passed by address, so a stop raised while the open waits is seen by the
    // source.
    request.stop = &session.requests.stop;
    opened_input opened = inputs.open(session.queue.current_path, request);
    if (!opened.input) {
        out.failure = opened.failure;
        return nullptr;
    }
    out.format = opened.input->format();
    // An input that opened but cannot be carried under the plan is freed here, as its unique_ptr
    // goes out of scope.
    if (!describe_stream(plan, out)) {
        out.failure = status::failure(fault::unsendable_stream);
        return nullptr;
    }
    // media is only a view; ownership goes to the caller through the returned pointer.
    out.media = opened.input.get();
    // The title line as it stands right after the open is kept with the stream, and announce puts
    // it back once the file is heard.
    out.title = title_line.get();
    return std::move(opened.input);
}

void publish_stream_format(const stream_plan& plan, const stream_format& s, const char* path)
{
    // A source that reports no width is shown at the PCM output's.
    const int bits = s.format.bits_per_sample;
    player.stream_bits = bits != 0 ? bits : format_row(plan.pcm_format).bits;
    player.stream_rate = s.device_rate;
    player.stream_channels = s.format.channels;
    player.stream_kind = s.format.sample_kind;
    // For PCM this is the input's dsd_rate, which is non-zero for PCM converted from DSD (facts_of
    // reads it the same way).
    player.stream_dsd_rate = s.input == sample_input::dsd ? s.format.sample_rate : s.format.dsd_rate;
    // The carrier shown comes from the layout actually chosen, not from the plan's wish.
    const dsd_carrier carrier = s.layout.kind == export_kind::dop          ? dsd_carrier::dop
                                : s.layout.kind == export_kind::native_dsd ? dsd_carrier::native
                                                                           : dsd_carrier::pcm;
    player.stream_carrier = int32_t(carrier);
    player.stream_live = (s.format.flags & stream_live) != 0;
    player.playing_file.set(path);
}

// DSD stores 8 bits per byte per channel: DSD64 stereo, 1,411,200 bytes, is 705,600 per channel
// over 352,800 bytes per second, or 2 s. PCM drops any partial frame by integer division. A zero
// rate gives 0.
double stored_seconds(const stream_format& s, int64_t bytes)
{
    if (s.input == sample_input::dsd)
        return s.format.sample_rate > 0 ? double(bytes / s.format.channels) / (s.format.sample_rate / 8.0) : 0.0;
    return s.device_rate > 0 ? double(bytes / s.frame_bytes) / s.device_rate : 0.0;
}

namespace {

int64_t length_in_ms(double length)
{
    // Zero, negative, NaN (every comparison false) and lengths beyond 9e12 s give 0; the bound
    // keeps the product by 1000 inside int64.
    return length > 0 && length < 9e12 ? int64_t(length * 1000) : 0;
}

}  // namespace

void publish_track_length(double length)
{
    // A radio stream's nominal length still fits: 99 hours is 356,400 s.
    const int32_t seconds = length > 0 && length < 2147483647.0 ? int32_t(length) : 0;
    player.track_length_s = seconds;
    player.track_length_ms = length_in_ms(length);
}

snd_pcm_uframes_t settle_frames(int settle_ms, const stream_format& s)
{
    if (settle_ms <= 0 || s.device_rate <= 0)
        return 0;
    const int64_t thousandths = int64_t(settle_ms) * s.device_rate;
    // DoP rounds to an even count: 3 ms at 176,400 is 529,200 thousandths, (529,200 + 1,000) /
    // 2,000 = 265, so 530 frames.
    if (s.layout.kind == export_kind::dop)
        return snd_pcm_uframes_t((thousandths + 1000) / 2000 * 2);
    // Nearest frame: 50 ms at 44,100 is 2,205,000 thousandths, plus 500, over 1,000, giving 2,205.
    return snd_pcm_uframes_t((thousandths + 500) / 1000);
}

namespace {

// What the player itself does to the stream on its way to the device.
stream_facts facts_of(const stream_plan& plan, const stream_format& s)
{
    stream_facts f;
    // DSD input has no PCM source width, and a DSD device format no PCM device width; both are
    // reported as 0.
    f.source_bits = s.input == sample_input::dsd ? 0 : s.format.bits_per_sample;
    f.source_float = s.input == sample_input::f32;
    const output_format_row& row = format_row(s.device_format);
    f.device_bits = row.family == sample_family::pcm ? row.bits : 0;
    f.device_rate = s.device_rate;
    // PCM that arrives with a DSD rate was converted from DSD by its source.
    f.dsd_converted = s.input != sample_input::dsd && s.format.dsd_rate > 0;
    f.dsd_conversion_chosen = plan.chosen_carrier == dsd_carrier::pcm;
    return f;
}

}  // namespace

std::string bit_perfect_text(const stream_plan& plan, const output_device& d, const stream_format& s)
{
    // The verdict compares the chain the open device reports against what the player itself does
    // to the stream.
    return judge_chain(chain_dump(d.pcm), facts_of(plan, s)).text();
}

void publish_device(const stream_plan& plan, const output_device& d, const stream_format& s)
{
    publish_device_status(d, s.device_format, s.device_rate, s.format.channels);
    player.bit_perfect.set(bit_perfect_text(plan, d, s));
}

void begin_file_output(const stream_plan& plan, const output_device& d, const stream_format& s,
                       int announcement_line_ends)
{
    publish_device(plan, d, s);
    events().device_installed(d.geometry, announcement_line_ends);
}

file_announcement announcement_for(const playback_session& session, const stream_plan& plan, const stream_format& s,
                                   double length_s)
{
    file_announcement a;
    a.session = &session;
    a.plan = plan;
    a.stream = s;
    a.path = session.queue.current_path;
    a.length_s = length_s;
    a.index = session.queue.index;
    return a;
}

int64_t file_announcement::length_ms() const
{
    return pending ? length_in_ms(length_s) : int64_t(player.track_length_ms);
}

void file_announcement::announce(position_t at)
{
    pending = false;
    // Only a gapless join sets a verdict, and the underrun count restarts at the moment the new
    // verdict is shown, not when the file was sent.
    if (!joined_verdict.empty()) {
        player.bit_perfect.set(joined_verdict);
        player.underruns = 0;
    }
    publish_stream_format(plan, stream, path.c_str());
    publish_track_length(length_s);
    player.heard_index = index;
    title_line.set(stream.title);
    // The clock is set and the event sent only after every published field is in place, so a
    // listener of file_started reads this file's values.
    start_clock_at(at);
    events().file_started();
}

file_outcome skip_unopenable_file(const playback_session& session, const stream_format& s)
{
    // A stop interrupts an open that waits on the network: that is the
    // stop, not a file to pass over (the next one would be opened under the
    // same request).
    if (session.requests.stop)
        return file_outcome::stopped;
    events().file_unplayable(session.queue.current_path,
                             s.failure.ok() ? status::failure(fault::unreadable) : s.failure);
    return file_outcome::skipped;
}

file_outcome skip_file_without_memory(const playback_session& session)
{
    events().file_unplayable(session.queue.current_path, status::failure(fault::no_memory_for_file));
    return file_outcome::skipped;
}

bool falls_back_to_pcm(const stream_plan& plan, const status& setup, const stream_format& s, stream_plan& pcm)
{
    // Only a device refusal of a DSD stream falls back; any other fault, or a PCM stream, returns
    // false and leaves `pcm` untouched.
    if (setup.what() != fault::device_refuses_stream || s.input != sample_input::dsd)
        return false;
    char asked[96];
    // The rate in DSD multiples of 44,100: 2,822,400 as DoP reads "DSD64 as DoP at 176.4 kHz".
    std::snprintf(asked, sizeof asked, "DSD%d as %s at %g kHz", s.format.sample_rate / 44100,
                  s.layout.kind == export_kind::dop ? "DoP" : "native DSD", s.device_rate / 1000.0);
    events().dsd_converted_for_device(status::failure(fault::device_refuses_dsd, setup.code(), asked));
    // The plan is copied whole and only the carrier changes.
    pcm = plan;
    pcm.carrier = dsd_carrier::pcm;
    return true;
}

file_outcome report_setup_failure(const playback_session& session, const status& setup)
{
    // A refused stream costs only this file; any other set-up failure means the device itself is
    // unusable.
    if (setup.what() == fault::device_refuses_stream) {
        events().file_unplayable(session.queue.current_path, setup);
        return file_outcome::skipped;
    }
    events().device_failed(setup);
    return file_outcome::device_gone;
}

file_outcome outcome_of(const playback_session& session, const loop_result& r)
{
    switch (r.end) {
    case loop_end::device_lost:
        events().device_failed(r.failure);
        return file_outcome::device_gone;
    case loop_end::stopped:
        return file_outcome::stopped;
    case loop_end::finished:
        break;
    }
    // A loop that finished while a stop was raised counts as the stop.
    return session.requests.stop ? file_outcome::stopped : file_outcome::finished;
}

file_outcome close_after(const playback_session& session, pcm_device& device, file_outcome outcome,
                         const play_out_progress& progress)
{
    // A stop drops what the device holds, and a lost device is let go without touching it;
    // finished and skipped files fall through to be played out.
    switch (outcome) {
    case file_outcome::stopped:
        device.drop_and_close();
        return outcome;
    case file_outcome::device_gone:
        device.abandon();
        return outcome;
    case file_outcome::finished:
    case file_outcome::skipped:
        break;
    }
    switch (device.play_out_and_close(session.requests, progress)) {
    case pcm_device::play_out::done:
        return outcome;
    case pcm_device::play_out::stopped:
        return file_outcome::stopped;
    case pcm_device::play_out::device_gone:
        break;
    }
    // Gone while it played the last frames out: the same as gone while
    // they were being sent, rather than a failure to open it for the next.
    events().device_failed(status::failure(fault::device_lost, -ENODEV));
    return file_outcome::device_gone;
}

bool next_entry(const playback_session& session, file_outcome outcome)
{
    // The queue advances only after a finished or skipped file; the short circuit keeps it in
    // place after a stop or a lost device.
    return outcome != file_outcome::stopped && outcome != file_outcome::device_gone && session.queue.advance();
}

bool seek_left_for_heard_file(const playback_session& session, file_outcome outcome)
{
    return outcome == file_outcome::finished && session.requests.seek_target >= 0;
}

void report_end(file_outcome outcome)
{
    // The flag tells the listener whether the run ended on a skipped file.
    if (outcome != file_outcome::stopped)
        events().playback_ended(outcome == file_outcome::skipped);
}

bool continue_with_next(const playback_session& session, file_outcome outcome)
{
    if (next_entry(session, outcome))
        return true;
    report_end(outcome);
    return false;
}

void reset_stream_fields()
{
    // The defaults are a 16-bit, 44.1 kHz stereo PCM stream with no DSD rate.
    player.stream_channels = 2;
    player.stream_rate = 44100;
    player.stream_bits = 16;
    player.stream_kind = sample_kind_s16;
    player.stream_dsd_rate = 0;
    player.stream_carrier = 0;
}
