// Direct Input playback: each output cycle decodes only what the device can
// take now; files whose device format is the same follow each other on the
// open device, through one export stage, without a gap.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/player_events.hpp"
#include "core/player_state.hpp"
#include "playback/alsa_device.hpp"
#include "playback/device_speakers.hpp"
#include "playback/export_stage.hpp"
#include "playback/output_formats.hpp"
#include "playback/output_loop.hpp"
#include "playback/playback_routines.hpp"
#include "playback/stream_setup.hpp"
#include "playback/streamed_file.hpp"

namespace {

constexpr size_t staging_size = size_t(16) << 20;

struct free_deleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using staging_buffer = std::unique_ptr<uint8_t[], free_deleter>;

// The open input as the output cycles see it. Counts whole input samples.
class decode_source {
public:
    decode_source(const stream_format& s, export_stage& exporter, uint8_t* staging)
        : s_(s), exporter_(exporter), in_bytes_(input_sample_bytes(s.input)), staging_buffer_(staging),
          staging_(staging, staging_size / size_t(s.frame_bytes))
    {
    }

    // The decoder's end is the end: the announced total is only what the
    // backend expects.
    bool more() const { return staging_.pending() || !ended_; }

    void seek(position_t target)
    {
        // Delivered frames: a PCM sample of every channel, or a DSD byte of
        // every channel (eight 1-bit samples).
        const int64_t per_second = s_.input == sample_input::dsd ? s_.format.sample_rate / 8 : s_.format.sample_rate;
        input_backend.seek_to(frame_at(target, per_second));
        exporter_.drop_held();
        staging_.clear();
    }

    snd_pcm_sframes_t produce(uint8_t* dst, snd_pcm_uframes_t frames)
    {
        const int64_t channels = s_.format.channels;
        const read_target area = read_area(dst, frames);
        // Input bytes for at most `frames` device frames, in whole samples of
        // every channel.
        int64_t want = std::min<int64_t>(int64_t(frames) * s_.input_frame_bytes - exporter_.held_bytes(),
                                         area.capacity);
        want -= want % (channels * int64_t(in_bytes_));
        const int got = input_backend.read_data(s_.handle, area.at, int(want));
        if (got < 0) {
            ended_ = true;
            return -1;
        }
        return snd_pcm_sframes_t(exporter_.put(area.at, size_t(got), dst));
    }

    rw_write write(snd_pcm_t* pcm, snd_pcm_uframes_t avail)
    {
        return staging_.write(pcm, avail, s_.frame_bytes,
                              [this](uint8_t* dst, snd_pcm_uframes_t frames) { return produce(dst, frames); });
    }

private:
    struct read_target {
        uint8_t* at;
        int64_t capacity;  // bytes
    };

    // Where read_data writes for a destination: input as wide as the device
    // sample goes straight there; input to be narrowed is narrowed in place
    // in the staging buffer; DSD bytes, input to be widened and input
    // narrowed into the mapped area come through scratch_buffer.
    read_target read_area(uint8_t* dst, snd_pcm_uframes_t frames) const
    {
        const read_target scratch{player.scratch_buffer, int64_t(sizeof player.scratch_buffer)};
        if (s_.input == sample_input::dsd)
            return scratch;
        const int out_bytes = format_row(s_.device_format).bytes;
        if (int(in_bytes_) == out_bytes)
            return {dst, int64_t(frames) * s_.input_frame_bytes};
        if (int(in_bytes_) > out_bytes && dst == staging_buffer_)
            return {dst, int64_t(staging_size)};
        return scratch;
    }

    stream_format s_;
    export_stage& exporter_;
    size_t in_bytes_;
    bool ended_ = false;
    const uint8_t* staging_buffer_;
    rw_staging staging_;
};

// Prepares the device for the stream: the open device when it takes the
// same format (a held partial DSD frame of another kind of stream is sent
// first), else the device drained (the last file is heard to its end) and
// configured anew, with a new export stage.
device_setup set_up_device(device_session& d, const stream_format& s, const stream_plan& plan,
                           snd_pcm_hw_params_t* params, snd_pcm_status_t* status)
{
    if (d.device && s.same_device_as(d.on_device)) {
        if (s.layout.kind != d.exporter.layout().kind)
            write_held_frame(describe_output(d.device.get(), params, status, plan.access, d.exporter));
        d.exporter.follow(s.layout);
        return {};
    }
    end_session(d, file_outcome::finished, plan, params, status);
    const device_setup setup =
        open_configured_device(d.device, params, {s.device_format, s.format.channels, s.device_rate}, plan);
    if (setup.failure == setup_failure::none) {
        d.on_device = s;
        d.exporter.start(s.layout);
    }
    return setup;
}

// One file on the device, which stays open for the next file when the
// device format does not change.
file_outcome play_file(const stream_plan& plan, device_session& d, snd_pcm_hw_params_t* params,
                       snd_pcm_status_t* status)
{
    // A file of the same backend after one that ended on the open device
    // may continue its stream (a converter's filter history).
    const backend_kind backend = backend_for_path(player.current_path);
    stream_format s;
    if (!open_stream(plan, d.device && d.last_backend == backend, s))
        return skip_unopenable_file(s);
    d.last_backend = backend;
    return play_streamed(plan, d, s, params, status);
}

}  // namespace

file_outcome play_streamed(const stream_plan& plan, device_session& d, stream_format& s,
                           snd_pcm_hw_params_t* params, snd_pcm_status_t* status)
{
    publish_stream_format(plan.width, s);
    if (const device_setup setup = set_up_device(d, s, plan, params, status); setup.failure != setup_failure::none) {
        stream_plan pcm;
        if (!falls_back_to_pcm(plan, setup, s, pcm)) {
            input_backend.close_input(s.handle);
            return report_setup_failure(setup, s);
        }
        stream_format converted;
        if (!open_stream(pcm, false, converted))
            return skip_unopenable_file(converted);
        return play_streamed(pcm, d, converted, params, status);
    }
    d.exporter.reorder(order_for_device(d.device.get(), s.format));
    publish_track_length(input_backend.get_length(s.handle));
    player.playing.store(1, std::memory_order_release);
    const output_device out = describe_output(d.device.get(), params, status, plan.access, d.exporter);
    begin_file_output(out, s, 2);

    // Read/write access converts into a staging buffer of its own.
    staging_buffer staging;
    if (plan.access == access_kind::rw) {
        staging.reset(static_cast<uint8_t*>(std::malloc(staging_size)));
        if (!staging) {
            input_backend.close_input(s.handle);
            return skip_file_without_memory();
        }
    }
    decode_source source(s, d.exporter, staging.get());
    const file_outcome outcome = outcome_of(output_loop(out, source));
    input_backend.close_input(s.handle);
    return outcome;
}

void end_session(device_session& d, file_outcome outcome, const stream_plan& plan, snd_pcm_hw_params_t* params,
                 snd_pcm_status_t* status)
{
    if (!d.device)
        return;
    switch (outcome) {
    case file_outcome::stopped:
        d.device.drop_and_close();
        break;
    case file_outcome::device_gone:
        d.device.abandon();
        break;
    case file_outcome::finished:
    case file_outcome::skipped:
        write_held_frame(describe_output(d.device.get(), params, status, plan.access, d.exporter));
        d.device.drain_and_close();
        break;
    }
}

template <int Width>
void direct_input_playback(const stream_plan& plan)
{
    run_playback_thread(plan, [&plan](snd_pcm_hw_params_t* params, snd_pcm_status_t* status) {
        device_session d;
        file_outcome outcome = file_outcome::finished;
        do {
            outcome = play_file(plan, d, params, status);
            // A file that cannot play leaves the device as the last one left
            // it, for the next file to continue on.
        } while (continue_with_next(outcome));
        end_session(d, outcome, plan, params, status);
    });
}

template void direct_input_playback<32>(const stream_plan&);
template void direct_input_playback<24>(const stream_plan&);
template void direct_input_playback<16>(const stream_plan&);
