#pragma once
// The output cycles both memory modes share, one per access kind. A source
// supplies the audio:
//   bool more() const                      - anything left to send
//   void seek(int64_t device_frame)        - jump to a device frame below the length
//   snd_pcm_sframes_t produce(uint8_t* dst, snd_pcm_uframes_t frames)
//                                          - fill up to `frames` device frames at
//                                            dst; frames filled, or -1 at the end
//   rw_write write(snd_pcm_t*, snd_pcm_uframes_t avail)
//                                          - read/write access: send up to avail
//                                            frames with snd_pcm_writei
// The loop samples stop, pause and seek once per cycle and sleeps a
// sixteenth of the buffer time between cycles. A pause is filled by the
// export stage, so DSD stays DSD (DoP idle frames, native idle bytes).
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdint>

#include "core/player_state.hpp"
#include "core/position.hpp"
#include "playback/alsa_device.hpp"
#include "playback/export_stage.hpp"
#include "core/stream_plan.hpp"

struct output_device {
    snd_pcm_t* pcm = nullptr;
    snd_pcm_status_t* pcm_status = nullptr;
    device_geometry geometry;
    unsigned rate = 0;  // device frames per second, as installed
    access_kind access = access_kind::mmap;
    int frame_bytes = 0;
    export_stage* exporter = nullptr;

};

struct rw_write {
    bool ended = false;         // the source has nothing more (Direct Input end of file)
    snd_pcm_sframes_t result = 0;  // snd_pcm_writei's result
};

enum class loop_end { finished, stopped, device_lost };

struct loop_result {
    loop_end end = loop_end::finished;
    status failure;  // device_lost, with ALSA's error, when the device was lost
};

// The output side of a configured device for one stream; reads the
// installed geometry back from `params`.
output_device describe_output(snd_pcm_t* pcm, const snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status,
                              access_kind access, export_stage& exporter);

constexpr unsigned long max_cycle_sleep_us = 2000000 / 16;
void sleep_cycle(const device_geometry& g);

// The device's state at the start of a cycle: an underrun is prepared for a
// new start (true in `restarted`), a suspend resumed; 0, or the error of a
// device that is gone.
int check_device_state(const output_device& d, bool& restarted);

// After an ALSA call failed with `err`: recovered (0; an underrun is
// counted and reported), or the error of a device that is gone.
int recover_after(const output_device& d, int err);

// The device as installed, published for the status word; the underrun
// count starts again.
void publish_device_status(const output_device& d, sample_format format, int rate, int channels);

// A pending seek target, once per cycle: taken when it lies inside the file,
// dropped otherwise (a target meant for a longer file). Sources seek in
// device frames, whatever they hold; this is where a time becomes one.
template <class Source>
void take_seek(const output_device& d, Source& source)
{
    const position_t target = player.seek_target;
    if (target < 0)
        return;
    if (position_in_file(target, player.track_length_ms))
        source.seek(frame_at(target, d.rate));
    player.seek_target = -1;
}

// Writes `frames` frames of pause in the export stage's idle form with
// snd_pcm_writei; the first negative result, else the frames written.
snd_pcm_sframes_t write_idle(const output_device& d, snd_pcm_uframes_t frames);

// Sends a partial DSD frame the export stage still holds, completed with
// DSD silence, before the device is drained or another kind of stream
// follows on it.
void write_held_frame(const output_device& d);

// Frames made for read/write access and not yet taken by the device: a
// short write or a failed one leaves them for the next cycle rather than
// dropping audio that was already decoded.
class rw_staging {
public:
    rw_staging(uint8_t* buffer, size_t capacity_frames) : buffer_(buffer), capacity_(capacity_frames) {}

    bool pending() const { return offset_ < count_; }
    void clear() { count_ = offset_ = 0; }

    // Writes what is pending, or first asks `produce(dst, frames)` for new
    // frames (-1 at the end of the source).
    template <class Produce>
    rw_write write(snd_pcm_t* pcm, snd_pcm_uframes_t avail, int frame_bytes, Produce&& produce)
    {
        rw_write w;
        if (!pending()) {
            const snd_pcm_sframes_t made = produce(buffer_, std::min<snd_pcm_uframes_t>(avail, capacity_));
            if (made < 0) {
                w.ended = true;
                return w;
            }
            count_ = size_t(made);
            offset_ = 0;
        }
        const snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(avail, count_ - offset_);
        w.result = n > 0 ? snd_pcm_writei(pcm, buffer_ + offset_ * size_t(frame_bytes), n) : 0;
        if (w.result > 0)
            offset_ += size_t(w.result);
        return w;
    }

private:
    uint8_t* buffer_;
    size_t capacity_;
    size_t count_ = 0;
    size_t offset_ = 0;
};

inline bool stop_if_requested(const output_device& d)
{
    if (!player.stop_requested)
        return false;
    snd_pcm_drop(d.pcm);
    return true;
}

// One cycle of memory-mapped access: the device's free space filled at
// once, then committed. Every ALSA result is checked: a recoverable one
// restarts the device, any other ends the loop as lost.
template <class Source>
loop_result mmap_output_loop(const output_device& d, Source& source)
{
    bool started = false;
    const auto lost = [](int err) { return loop_result{loop_end::device_lost, status::failure(fault::device_lost, err)}; };
    while (source.more()) {
        bool restarted = false;
        if (const int err = check_device_state(d, restarted); err < 0)
            return lost(err);
        if (restarted)
            started = false;
        take_seek(d, source);
        if (const snd_pcm_sframes_t avail = snd_pcm_avail_update(d.pcm); avail < 0) {
            if (const int err = recover_after(d, int(avail)); err < 0)
                return lost(err);
            started = false;
        }
        const snd_pcm_channel_area_t* areas = nullptr;
        snd_pcm_uframes_t offset = 0;
        snd_pcm_uframes_t frames = d.geometry.buffer_size;
        if (const int err = snd_pcm_mmap_begin(d.pcm, &areas, &offset, &frames); err < 0) {
            if (const int e = recover_after(d, err); e < 0)
                return lost(e);
            started = false;
            continue;
        }
        snd_pcm_sframes_t commit = 0;
        if (frames > 0) {
            uint8_t* dst = static_cast<uint8_t*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
            // Sampled once, so a toggle between filling and advancing cannot
            // skip audio that was never sent.
            if (player.paused) {
                d.exporter->idle(dst, size_t(frames));
                commit = snd_pcm_sframes_t(frames);
            } else {
                commit = source.produce(dst, frames);
                if (commit < 0) {
                    snd_pcm_mmap_commit(d.pcm, offset, 0);
                    return {};
                }
            }
        }
        if (const snd_pcm_sframes_t r = snd_pcm_mmap_commit(d.pcm, offset, snd_pcm_uframes_t(commit)); r < 0) {
            if (const int err = recover_after(d, int(r)); err < 0)
                return lost(err);
            started = false;
        } else if (!started && commit > 0) {
            // A device left running by the file before (a gapless join) is
            // started already.
            if (snd_pcm_state(d.pcm) == SND_PCM_STATE_PREPARED) {
                if (const int err = snd_pcm_start(d.pcm); err < 0 && recover_after(d, err) < 0)
                    return lost(err);
            }
            started = true;
        }
        sleep_cycle(d.geometry);
        if (stop_if_requested(d))
            return {loop_end::stopped, {}};
    }
    return {};
}

// One cycle of read/write access: as many frames as the device has room for.
template <class Source>
loop_result rw_output_loop(const output_device& d, Source& source)
{
    const auto lost = [](int err) { return loop_result{loop_end::device_lost, status::failure(fault::device_lost, err)}; };
    while (source.more()) {
        bool restarted = false;
        if (const int err = check_device_state(d, restarted); err < 0)
            return lost(err);
        const snd_pcm_sframes_t avail = snd_pcm_avail(d.pcm);
        if (avail < 0) {
            if (const int err = recover_after(d, int(avail)); err < 0)
                return lost(err);
        } else if (avail > 0) {
            take_seek(d, source);
            if (player.paused) {
                if (const snd_pcm_sframes_t r = write_idle(d, snd_pcm_uframes_t(avail)); r < 0) {
                    if (const int err = recover_after(d, int(r)); err < 0)
                        return lost(err);
                }
            } else {
                const rw_write w = source.write(d.pcm, snd_pcm_uframes_t(avail));
                if (w.ended)
                    return {};
                if (w.result < 0) {
                    if (const int err = recover_after(d, int(w.result)); err < 0)
                        return lost(err);
                }
            }
        }
        sleep_cycle(d.geometry);
        if (stop_if_requested(d))
            return {loop_end::stopped, {}};
    }
    return {};
}

template <class Source>
loop_result output_loop(const output_device& d, Source& source)
{
    return d.access == access_kind::mmap ? mmap_output_loop(d, source) : rw_output_loop(d, source);
}
