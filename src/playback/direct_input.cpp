// Direct Input playback: each output cycle decodes only what the device can
// take now; files whose device format is the same follow each other on the
// open device, through one export stage, without a gap.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/player_events.hpp"
#include "core/player_state.hpp"
#include "playback/alsa_device.hpp"
#include "playback/device_speakers.hpp"
#include "playback/export_stage.hpp"
#include "playback/output_formats.hpp"
#include "playback/output_loop.hpp"
#include "playback/scratch_area.hpp"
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
    decode_source(const stream_format& s, const char* path, export_stage& exporter, uint8_t* staging)
        : s_(s), path_(path), exporter_(exporter), in_bytes_(input_sample_bytes(s.input)), staging_buffer_(staging),
          staging_(staging, staging_size / size_t(s.frame_bytes))
    {
    }

    // The decoder's end is the end: the announced total is only what the
    // backend expects.
    bool more() const { return staging_.pending() || !ended_; }

    int64_t frame() const { return made_ - int64_t(staging_.pending_frames()); }

    void seek(int64_t device_frame)
    {
        // To the input's frames: a PCM sample of every channel, one per
        // device frame; or a DSD byte of every channel, of which a device
        // frame holds input_frame_bytes / channels.
        const int64_t per_device_frame =
            s_.input == sample_input::dsd ? s_.input_frame_bytes / s_.format.channels : 1;
        const status st = s_.media->seek(device_frame * per_device_frame);
        if (!st.ok())
            events().seek_refused(path_, st);
        // What was made before belongs to the old position, unless the
        // input stayed where it was.
        if (st.what() == fault::seek_impossible)
            return;
        exporter_.drop_held();
        staging_.clear();
        made_ = device_frame;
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
        const int got = s_.media->read(area.at, int(want));
        if (got < 0) {
            ended_ = true;
            return -1;
        }
        const size_t made = exporter_.put(area.at, size_t(got), dst);
        made_ += int64_t(made);
        return snd_pcm_sframes_t(made);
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
    // narrowed into the mapped area come through the scratch area.
    read_target read_area(uint8_t* dst, snd_pcm_uframes_t frames) const
    {
        const read_target scratch{scratch_area(), int64_t(scratch_size)};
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
    const char* path_;  // the file's, for a refused seek
    export_stage& exporter_;
    size_t in_bytes_;
    bool ended_ = false;
    int64_t made_ = 0;  // device frames made since the file's start, as the seeks put it
    const uint8_t* staging_buffer_;
    rw_staging staging_;
};

// Prepares the device for the stream: the open device when it takes the
// same format (a held partial DSD frame of another kind of stream is sent
// first), else the device drained (the last file is heard to its end) and
// configured anew, with a new export stage. `new_stream`: whether the DAC
// sees a new stream, as after a set-up or where PCM and DoP meet on the
// same device format (the DAC switches between PCM and DSD).
status set_up_device(const playback_session& session, device_session& d, const stream_format& s,
                     const stream_plan& plan, snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status,
                     bool& new_stream)
{
    if (d.device && s.same_device_as(d.on_device)) {
        new_stream = s.layout.kind != d.exporter.layout().kind;
        if (new_stream) {
            write_held_frame(describe_output(d.device.get(), params, pcm_status, plan.access, d.exporter), d.replay);
            // Frames of the other kind are not sent again under this one's
            // markers: a pause at the join leaves them to play out.
            d.replay.forget();
        }
        d.exporter.follow(s.layout);
        return {};
    }
    // A stop while the last file plays out sets up nothing more, nor does a
    // device lost meanwhile (told already, as a loss).
    switch (end_session(session, d, file_outcome::finished, plan, params, pcm_status)) {
    case file_outcome::stopped: return status::failure(fault::stopped);
    case file_outcome::device_gone: return status::failure(fault::device_lost, -ENODEV);
    case file_outcome::finished:
    case file_outcome::skipped: break;
    }
    const status setup =
        open_configured_device(d.device, params, {s.device_format, s.format.channels, s.device_rate}, plan);
    if (setup.ok()) {
        d.on_device = s;
        d.exporter.start(s.layout);
        d.heard.clear();
        d.replay.reserve(read_back_geometry(params).buffer_size, d.exporter.device_frame_bytes());
    }
    new_stream = true;
    return setup;
}

// One file on the device, which stays open for the next file when the
// device format does not change.
file_outcome play_file(const stream_plan& plan, const input_library& inputs, const playback_session& session,
                       device_session& d, snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status)
{
    // A file of the same source after one that ended on the open device
    // may continue its stream (a converter's filter history).
    const input_source* source = inputs.source_for(session.queue.current_path);
    // The file the device still plays keeps its title line until the new
    // one is heard.
    const std::string heard_title = d.device ? title_line.get() : std::string();
    stream_format s;
    std::unique_ptr<media_input> input =
        open_stream(plan, inputs, session, d.device && d.last_source == source, s);
    if (d.device)
        title_line.set(heard_title);
    if (!input)
        return skip_unopenable_file(session, s);
    d.last_source = source;
    return play_streamed(plan, inputs, session, d, std::move(input), s, params, pcm_status);
}

}  // namespace

file_outcome play_streamed(const stream_plan& plan, const input_library& inputs, const playback_session& session,
                           device_session& d, std::unique_ptr<media_input> input, stream_format& s,
                           snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status)
{
    // A file that follows on the open device leaves its status to the file
    // heard until it is heard itself.
    const bool joins = d.device && s.same_device_as(d.on_device);
    bool new_stream = false;
    if (const status setup = set_up_device(session, d, s, plan, params, pcm_status, new_stream); !setup.ok()) {
        if (setup.what() == fault::stopped)
            return file_outcome::stopped;
        if (setup.what() == fault::device_lost)
            return file_outcome::device_gone;
        stream_plan pcm;
        if (!falls_back_to_pcm(plan, setup, s, pcm))
            return report_setup_failure(session, setup);
        input.reset();
        stream_format converted;
        std::unique_ptr<media_input> again = open_stream(pcm, inputs, session, false, converted);
        if (!again)
            return skip_unopenable_file(session, converted);
        return play_streamed(pcm, inputs, session, d, std::move(again), converted, params, pcm_status);
    }
    d.exporter.reorder(order_for_device(d.device.get(), s.format));
    player.playing.store(1, std::memory_order_release);
    output_device out = describe_output(d.device.get(), params, pcm_status, plan.access, d.exporter);
    out.settle_frames = new_stream ? settle_frames(plan.settle_ms, s) : 0;
    if (!joins)
        begin_file_output(plan, out, s, 2);

    // Read/write access converts into a staging buffer of its own.
    staging_buffer staging;
    if (plan.access == access_kind::rw) {
        staging.reset(static_cast<uint8_t*>(std::malloc(staging_size)));
        if (!staging)
            return skip_file_without_memory(session);
    }
    // Told when heard: after a gapless join the device still plays the
    // files before.
    file_announcement told = announcement_for(session, plan, s, input->length_seconds());
    if (joins)
        told.joined_verdict = bit_perfect_text(plan, out, s);
    d.heard.add(std::move(told));
    decode_source source(s, session.queue.current_path, d.exporter, staging.get());
    // The last file of the list is played out with its input open, so that
    // a seek in it is still taken; any other may be followed gaplessly.
    const bool last = session.queue.index + 1 >= session.queue.count;
    const loop_result r = output_loop(session.requests, out, source, d.heard, d.replay, last);
    d.heard.next_file(source.frame());
    return outcome_of(session, r);
}

file_outcome end_session(const playback_session& session, device_session& d, file_outcome outcome,
                         const stream_plan& plan, snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status)
{
    if (!d.device)
        return outcome;
    if (outcome == file_outcome::finished || outcome == file_outcome::skipped) {
        const output_device out = describe_output(d.device.get(), params, pcm_status, plan.access, d.exporter);
        write_held_frame(out, d.replay);
        // The device plays out the files sent with the words still taken
        // (a pause gives back what it holds and sends it again after).
        spent_source spent;
        if (const loop_result r = output_loop(session.requests, out, spent, d.heard, d.replay, true);
            r.end != loop_end::finished)
            outcome = outcome_of(session, r);
    }
    return close_after(session, d.device, outcome, d.heard.during_play_out(unsigned(d.on_device.device_rate)));
}

void direct_input_playback(const stream_plan& plan, const input_library& inputs, const playback_session& session)
{
    run_playback_thread(plan, session, [&](snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status) {
        device_session d;
        file_outcome outcome = file_outcome::finished;
        do {
            do {
                outcome = play_file(plan, inputs, session, d, params, pcm_status);
                // A file that cannot play leaves the device as the last one
                // left it, for the next file to continue on.
            } while (next_entry(session, outcome));
            outcome = end_session(session, d, outcome, plan, params, pcm_status);
        } while (seek_left_for_heard_file(session, outcome));
        // The end is told once the last file has been heard to its end.
        report_end(outcome);
    });
}
