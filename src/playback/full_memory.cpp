// Full Memory playback: the whole file is converted into memory before the
// device starts (or, with a fast start, ahead of it on a thread of its own),
// then the output cycles only copy bytes.
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/player_events.hpp"
#include "core/player_state.hpp"
#include "playback/alsa_device.hpp"
#include "playback/device_speakers.hpp"
#include "playback/export_stage.hpp"
#include "playback/heard_files.hpp"
#include "playback/large_block.hpp"
#include "playback/loaded_music.hpp"
#include "playback/memory_budget.hpp"
#include "playback/memory_loader.hpp"
#include "playback/output_formats.hpp"
#include "playback/output_loop.hpp"
#include "playback/playback_routines.hpp"
#include "playback/replay_ring.hpp"
#include "playback/scratch_area.hpp"
#include "playback/stream_setup.hpp"
#include "playback/streamed_file.hpp"

namespace {

// Bytes of the stream as Full Memory stores it per second of audio.
int64_t stored_per_second(const stream_format& s)
{
    return s.input == sample_input::dsd ? int64_t(s.format.sample_rate / 8) * s.format.channels
                                        : int64_t(s.device_rate) * s.frame_bytes;
}

// A "." per 16 MiB a waiting listener sees loaded.
constexpr int64_t wait_progress_step = int64_t(16) << 20;

// The loaded file as the output cycles see it. PCM is stored as the device
// takes it and only copied; DSD is stored as bytes and goes through the
// export stage, which packs it and keeps the DoP phase over seeks and pauses.
//
// During a fast start the block is still being filled behind a published
// count; each cycle reads the count once (an acquire load) and plays up to
// it. A seek beyond it does not decode anything: the output sends the
// export stage's idle frames (as a pause does) until the loader has passed
// the target by the lead, and the device keeps running meanwhile.
class memory_source {
public:
    memory_source(const uint8_t* data, int64_t total, const stream_format& s, export_stage& exporter,
                  const background_load* load = nullptr, int64_t lead = 0, const output_device* out = nullptr)
        : data_(data), total_(total), s_(s), exporter_(exporter), dsd_(s.input == sample_input::dsd),
          stored_frame_bytes_(dsd_ ? s.input_frame_bytes : s.frame_bytes),
          staging_(scratch_area(), scratch_size / size_t(s.frame_bytes)), load_(load),
          lead_(lead), out_(out)
    {
    }

    bool more()
    {
        const int64_t limit = playable();
        return load_ != nullptr || waiting_ || position_ < limit || exporter_.held_bytes() > 0 || staging_.pending();
    }

    int64_t frame() const
    {
        const int64_t at = waiting_ ? wait_target_ : position_ - int64_t(exporter_.held_bytes());
        return at / stored_frame_bytes_ - int64_t(staging_.pending_frames());
    }

    void seek(int64_t device_frame)
    {
        const int64_t at = device_frame * stored_frame_bytes_;
        exporter_.drop_held();
        staging_.clear();
        waiting_ = false;
        if (load_ != nullptr && at > playable()) {
            waiting_ = true;
            wait_target_ = at;
            wait_mark_ = playable() / wait_progress_step;
            events().load_progress();
            return;
        }
        position_ = std::min(at, playable());
    }

    snd_pcm_sframes_t produce(uint8_t* dst, snd_pcm_uframes_t frames)
    {
        if (still_waiting()) {
            exporter_.idle(dst, size_t(frames));
            return snd_pcm_sframes_t(frames);
        }
        const int64_t limit = playable();
        if (!dsd_) {
            const int64_t n = std::min(int64_t(frames), (limit - position_) / s_.frame_bytes) * s_.frame_bytes;
            std::memcpy(dst, data_ + position_, size_t(n));
            position_ += n;
            return snd_pcm_sframes_t(n / s_.frame_bytes);
        }
        const int64_t in = std::max<int64_t>(
            0, std::min(int64_t(frames) * s_.input_frame_bytes - exporter_.held_bytes(), limit - position_));
        size_t made = exporter_.put(data_ + position_, size_t(in), dst);
        position_ += in;
        // The file's last partial frame, completed with DSD silence.
        if (load_ == nullptr && position_ == total_ && made < frames)
            made += exporter_.finish(dst + made * size_t(s_.frame_bytes));
        return snd_pcm_sframes_t(made);
    }

    rw_write write(snd_pcm_t* pcm, snd_pcm_uframes_t avail)
    {
        if (dsd_)
            return staging_.write(pcm, avail, s_.frame_bytes,
                                  [this](uint8_t* dst, snd_pcm_uframes_t frames) { return produce(dst, frames); });
        rw_write w;
        if (still_waiting()) {
            w.result = write_idle(*out_, avail);
            return w;
        }
        // PCM goes to the device straight from memory.
        const int64_t frames = std::min(int64_t(avail), (playable() - position_) / s_.frame_bytes);
        if (frames == 0)
            return w;
        w.data = data_ + position_;
        w.result = snd_pcm_writei(pcm, w.data, snd_pcm_uframes_t(frames));
        if (w.result >= 0)
            position_ += int64_t(w.result) * s_.frame_bytes;
        return w;
    }

private:
    // How far the output may read: the whole file, or what a running load
    // has published. Once the load has ended its count is final: the file's
    // exact length, published for the display and typed seeks.
    int64_t playable()
    {
        if (load_ == nullptr)
            return total_;
        if (!load_->finished())
            return load_->loaded();
        total_ = load_->loaded();
        load_ = nullptr;
        publish_track_length(stored_seconds(s_, total_));
        return total_;
    }

    // A seek beyond the loaded part holds until the loader is the lead past
    // its target (or has ended), with a "." per 16 MiB loaded meanwhile.
    bool still_waiting()
    {
        if (!waiting_)
            return false;
        const int64_t limit = playable();
        if (load_ != nullptr && limit < wait_target_ + lead_) {
            for (; wait_mark_ < limit / wait_progress_step; ++wait_mark_)
                events().load_progress();
            return true;
        }
        waiting_ = false;
        position_ = std::min(wait_target_, limit);
        return false;
    }

    const uint8_t* data_;
    int64_t total_;
    int64_t position_ = 0;
    stream_format s_;
    export_stage& exporter_;
    bool dsd_;
    int stored_frame_bytes_;  // one device frame as stored: the unit a seek lands on
    rw_staging staging_;
    const background_load* load_;  // while a fast start's load runs
    int64_t lead_;
    const output_device* out_;
    bool waiting_ = false;
    int64_t wait_target_ = 0;
    int64_t wait_mark_ = 0;
};

// Full Memory announces its device with one line end where its PCM goes
// out in 32-bit samples, with two otherwise: the announcement's form from
// the player's first releases, kept for those who read it.
int announcement_line_ends(const stream_plan& plan)
{
    return format_row(plan.pcm_format).bits == 32 ? 1 : 2;
}

bool loaded_data_fits_request(const char* path, const stream_plan& plan)
{
    // The same path yields a different stream after the DSD output settings
    // changed, so those are part of what was loaded.
    const loaded_music& m = music_in_memory();
    return m.block != nullptr && std::strcmp(m.path, path) == 0 && m.carrier == int32_t(plan.carrier) &&
           m.dsd_pcm_rate == plan.dsd_pcm_rate;
}

// Replaces the loaded music with a block for `bytes`, the first `usable` of
// them accessible at once (all when negative; the loader opens the rest as
// it fills them); false when it does not fit in the memory available or
// cannot be allocated.
bool allocate_memory_buffer(int64_t bytes, int64_t usable = -1)
{
    forget_loaded_data();
    // Room for one more read past the total, so that a load that meets
    // its exact total never has to grow the block.
    const int64_t block = bytes + largest_stored_chunk;
    if (!allocation_fits(block, mem_available_now()))
        return false;
    loaded_music& m = music_in_memory();
    m.block = allocate_growing_block(size_t(block), size_t(usable < 0 ? block : usable));
    m.capacity = m.block ? block : 0;
    return m.block != nullptr;
}

void remember_load(const load_result& r, int stored_frame_bytes, const char* path, const stream_plan& plan)
{
    // Only whole frames are played; a short load is played as far as it got
    // but never taken for the whole file later.
    loaded_music& m = music_in_memory();
    m.bytes = r.bytes / stored_frame_bytes * stored_frame_bytes;
    if (r.complete) {
        std::memcpy(m.path, path, sizeof m.path);
        m.carrier = int32_t(plan.carrier);
        m.dsd_pcm_rate = plan.dsd_pcm_rate;
    } else {
        m.path[0] = '\0';
    }
}

// A fast start: the block is sized once (the loader must never move it) and
// filled by a thread of its own; the output starts when the lead is in
// place and plays behind the loader.
file_outcome play_while_loading(const stream_plan& plan, const playback_session& session,
                                std::unique_ptr<media_input> input, stream_format& s, int64_t converted,
                                pcm_device& device, snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status,
                                export_stage& exporter)
{
    // The loader stops where a whole chunk no longer fits, so that much room
    // lies past the end. An estimated total may be short: room for a quarter
    // more where the memory allows; a stream longer still ends its load
    // there, incomplete, and is played as far as it got.
    const bool estimated = (s.format.flags & stream_length_estimated) != 0;
    const int64_t margin = estimated ? converted / 4 + (int64_t(16) << 20) : 0;
    const int64_t room = converted + largest_stored_chunk;
    // Opened as the load goes: where memory is locked, filling the pages of
    // a whole block of hundreds of MiB would come before the first sound.
    const int64_t first_open = 0;
    if (!(margin > 0 && allocate_memory_buffer(room + margin, first_open)) &&
        !allocate_memory_buffer(room, first_open))
        return skip_file_without_memory(session);
    player.playing.store(1, std::memory_order_release);
    const int stored_frame_bytes = s.input == sample_input::dsd ? s.format.channels : s.frame_bytes;
    background_load load;
    if (!load.start(s, converted, stored_frame_bytes, session.requests))
        return skip_file_without_memory(session);
    output_device out = describe_output(device.get(), params, pcm_status, plan.access, exporter);
    out.settle_frames = settle_frames(plan.settle_ms, s);
    // The lead the output starts with and keeps after a seek: the device's
    // buffer, at least a quarter of a second, so that a loader that is
    // faster than the music stays ahead of it from the first cycle.
    const int64_t lead_us = std::max<int64_t>(out.geometry.buffer_time, 250000);
    const int64_t lead = std::min(stored_per_second(s) * lead_us / 1000000, converted);
    int64_t mark = 0;
    while (!load.finished() && load.loaded() < lead && !session.requests.stop) {
        for (; mark < load.loaded() / wait_progress_step; ++mark)
            events().load_progress();
        timespec t{0, 1000000};
        nanosleep(&t, nullptr);
    }
    file_outcome outcome = file_outcome::stopped;
    heard_files heard;
    if (!session.requests.stop) {
        begin_file_output(plan, out, s, announcement_line_ends(plan));
        replay_ring replay;
        replay.reserve(out.geometry.buffer_size, out.frame_bytes);
        heard.add(announcement_for(session, plan, s, stored_seconds(s, converted)));
        memory_source source(music_in_memory().block, converted, s, exporter, &load, lead, &out);
        outcome = outcome_of(session, output_loop(session.requests, out, source, heard, replay, true));
        heard.next_file(source.frame());
    }
    // Played to its end, the file was loaded to its end; anything else ends
    // the load where it stands.
    if (outcome == file_outcome::finished)
        load.join();
    else
        load.stop();
    remember_load(load.result(), stored_frame_bytes, session.queue.current_path, plan);
    input.reset();
    return close_after(session, device, outcome, heard.during_play_out(out.rate));
}

file_outcome play_file(const stream_plan& plan, const input_library& inputs, const playback_session& session,
                       snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status)
{
    const char* path = session.queue.current_path;
    const bool reuse = loaded_data_fits_request(path, plan);
    stream_format s;
    std::unique_ptr<media_input> input = open_stream(plan, inputs, session, false, s);
    if (!input)
        return skip_unopenable_file(session, s);
    // A live stream has no end to load up to: it is played as it arrives.
    if (s.format.flags & stream_live) {
        events().live_stream_streamed();
        device_session d;
        const file_outcome outcome = play_streamed(plan, inputs, session, d, std::move(input), s, params, pcm_status);
        return end_session(session, d, outcome, plan, params, pcm_status);
    }
    publish_stream_format(plan, s, path);
    const int64_t input_total = input->total_bytes();
    publish_track_length(input->length_seconds());

    pcm_device device;
    const status setup =
        open_configured_device(device, params, {s.device_format, s.format.channels, s.device_rate}, plan);
    if (!setup.ok()) {
        if (stream_plan pcm; falls_back_to_pcm(plan, setup, s, pcm)) {
            input.reset();
            return play_file(pcm, inputs, session, params, pcm_status);
        }
        return report_setup_failure(session, setup);
    }
    s.layout.order = order_for_device(device.get(), s.format);
    export_stage exporter;
    exporter.start(s.layout);
    output_device out = describe_output(device.get(), params, pcm_status, plan.access, exporter);
    // The device is set up: the status word tells it during the load.
    publish_device(plan, out, s);

    const int64_t converted = converted_total(s.device_format, s.input, input_total);
    // A stream that announced no total has nothing to size the block by: it
    // is loaded whole, growing as it goes.
    if (!reuse && plan.fast_start && converted > 0)
        return play_while_loading(plan, session, std::move(input), s, converted, device, params, pcm_status,
                                  exporter);
    if (!reuse && !allocate_memory_buffer(converted))
        return skip_file_without_memory(session);
    player.playing.store(1, std::memory_order_release);
    if (!reuse)
        remember_load(load_stream(s, converted, session.requests),
                      s.input == sample_input::dsd ? s.format.channels : s.frame_bytes, path, plan);
    input.reset();
    // A stop or a next during the load: nothing of the file reaches the
    // device, and the part loaded is no length to show.
    if (session.requests.stop) {
        device.drop_and_close();
        return file_outcome::stopped;
    }
    // Loaded, the length is known exactly, estimated or not at open.
    const loaded_music& loaded = music_in_memory();

    out.settle_frames = settle_frames(plan.settle_ms, s);
    begin_file_output(plan, out, s, announcement_line_ends(plan));

    heard_files heard;
    heard.add(announcement_for(session, plan, s, stored_seconds(s, loaded.bytes)));
    replay_ring replay;
    replay.reserve(out.geometry.buffer_size, out.frame_bytes);
    memory_source source(loaded.block, loaded.bytes, s, exporter);
    const file_outcome outcome = outcome_of(session, output_loop(session.requests, out, source, heard, replay, true));
    heard.next_file(source.frame());
    return close_after(session, device, outcome, heard.during_play_out(out.rate));
}

}  // namespace

void full_memory_playback(const stream_plan& plan, const input_library& inputs, const playback_session& session)
{
    run_playback_thread(plan, session, [&](snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status) {
        for (;;) {
            const file_outcome outcome = play_file(plan, inputs, session, params, pcm_status);
            if (seek_left_for_heard_file(session, outcome))
                continue;
            if (!continue_with_next(session, outcome))
                return;
            events().next_file_loading();
        }
    });
}
