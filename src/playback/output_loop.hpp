#pragma once
// The output cycles both memory modes share, one per access kind. A source
// supplies the audio:
//   bool more() const                      - anything left to send
//   void seek(int64_t device_frame)        - jump to a device frame below the length
//   int64_t frame() const                  - the device frame of the file that the
//                                            device gets next of it (after what the
//                                            replay ring sends again)
//   snd_pcm_sframes_t produce(uint8_t* dst, snd_pcm_uframes_t frames)
//                                          - fill up to `frames` device frames at
//                                            dst; frames filled, or -1 at the end
//   rw_write write(snd_pcm_t*, snd_pcm_uframes_t avail)
//                                          - read/write access: send up to avail
//                                            frames with snd_pcm_writei
// and an ear is told, once per cycle, the frame the listener hears
// (ear.hear(frame, rate)) and asked the file's length for a seek
// (ear.length_ms()); see heard_files.
//
// The loop samples stop, pause and seek once per cycle and sleeps a
// sixteenth of the buffer time between cycles. Every transport word acts on
// what is heard: a seek and both edges of a pause take back what the device
// holds and has not played, and what a pause takes back is sent again after
// it from the replay ring, even where it spans a gapless join. A pause, and
// the settle silence a new stream starts with, are filled by the export
// stage, so DSD stays DSD (DoP idle frames whose markers run on into the
// music, native idle bytes). The settle silence counts as
// nothing of the file: the ear hears the file's first frame once the device
// has played the silence before it.
//
// Where the device is drained after the source (the last file of the list,
// every Full Memory file, a Direct Input file before the device is set up
// anew), the cycles go on over the spent source, sending nothing new, while
// the device plays what it holds: the words act there as they do mid-file.
// The drain is left only what a take-back keeps playing (kept_frames).
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdint>

#include "core/player_state.hpp"
#include "core/position.hpp"
#include "core/transport_requests.hpp"
#include "playback/alsa_device.hpp"
#include "playback/export_stage.hpp"
#include "playback/replay_ring.hpp"
#include "core/stream_plan.hpp"

struct output_device {
    snd_pcm_t* pcm = nullptr;
    snd_pcm_status_t* pcm_status = nullptr;
    device_geometry geometry;
    unsigned rate = 0;  // device frames per second, as installed
    access_kind access = access_kind::mmap;
    int frame_bytes = 0;
    export_stage* exporter = nullptr;
    // Frames of the stream's own silence the device gets before the music:
    // a DAC that sees a new stream needs time to lock to it, and mutes
    // meanwhile.
    snd_pcm_uframes_t settle_frames = 0;
};

struct rw_write {
    bool ended = false;         // the source has nothing more (Direct Input end of file)
    snd_pcm_sframes_t result = 0;  // snd_pcm_writei's result
    const uint8_t* data = nullptr;  // the frames written, or null for silence made meanwhile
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
// A cycle's sleep, cut to `most_us` where that is shorter.
void sleep_cycle(const device_geometry& g, unsigned long most_us = max_cycle_sleep_us);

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

// What the device keeps playing when the transport takes its queue back:
// its last tenth of a second, or period.
snd_pcm_sframes_t kept_frames(const output_device& d);

// Takes back what the device holds and has not played beyond what it
// keeps (kept_frames), at most `most` frames, so that what is
// written next is heard next: rewound where the device allows it (it keeps
// running, under an unbroken DoP phase), else all dropped and the device
// prepared to start again (`restarted`). The frames taken back, or the
// device's error.
snd_pcm_sframes_t take_back_queue(const output_device& d, int64_t most, bool& restarted);

// A pending seek target, once per cycle: taken when it lies inside the file,
// dropped otherwise (a target meant for a longer file). Sources seek in
// device frames, whatever they hold; this is where a time becomes one.
// Until the device has played what it still holds of the old place, the
// listener is told the target (`told_from`): the word's own position, from
// which a relative seek counts on. 0, or the device's error.
template <class Source>
int take_seek(transport_requests& requests, const output_device& d, Source& source, replay_ring& ring,
              int64_t length_ms, bool& restarted, int64_t& told_from)
{
    if (requests.seek_target < 0)
        return 0;
    // Taken in one step: a seek typed meanwhile is the one taken, or waits
    // for the next cycle.
    const position_t target = requests.seek_target.exchange(-1);
    if (target < 0)
        return 0;
    if (!position_in_file(target, length_ms))
        return 0;
    const snd_pcm_sframes_t r = take_back_queue(d, INT64_MAX, restarted);
    ring.forget();
    source.seek(frame_at(target, d.rate));
    told_from = source.frame();
    return r < 0 ? int(r) : 0;
}

// Both edges of a pause act at the ear: what the device holds is taken
// back. Going into the pause that is music, at most what the replay ring
// holds, which sends it again after the pause whichever file it belongs to;
// coming out of it, the pause's own silence. 0, or the device's error.
inline int follow_pause(const output_device& d, replay_ring& ring, bool paused, bool& was_paused, bool& restarted)
{
    if (paused == was_paused)
        return 0;
    was_paused = paused;
    const snd_pcm_sframes_t r = take_back_queue(d, paused ? ring.returnable() : INT64_MAX, restarted);
    if (r < 0)
        return int(r);
    if (paused)
        ring.give_back(r);
    return 0;
}

// The frame the ear is at, on the axis of the file being sent: what the
// device gets next less what it holds, or the target of a seek the device
// has not reached yet.
template <class Source>
int64_t ear_frame(const Source& source, const replay_ring& ring, int64_t told_from)
{
    return std::max(source.frame() - ring.pending() - int64_t(player.device_delay), told_from);
}

// Read/write access: up to `avail` frames the ring holds to send again,
// written straight from it; snd_pcm_writei's result.
snd_pcm_sframes_t resend_written(const output_device& d, replay_ring& ring, snd_pcm_uframes_t avail);

// Writes `frames` frames of pause in the export stage's idle form with
// snd_pcm_writei; the first negative result, else the frames written.
snd_pcm_sframes_t write_idle(const output_device& d, snd_pcm_uframes_t frames);

// Sends a partial DSD frame the export stage still holds, completed with
// DSD silence, before the device is drained or another kind of stream
// follows on it; kept in the ring like every frame sent.
void write_held_frame(const output_device& d, replay_ring& ring);

// One cycle of the play-out of a spent source: 1 once the device holds no
// more than it keeps at a take-back (the drain plays that), else 0 after
// sleeping until it does, at most a cycle; or the device's error. A device
// left short of its start level by a short file is started here.
int play_out_cycle(const output_device& d);

// The source after the last file sent, for the play-out before the device
// is drained: nothing more, and its frame 0 is the end of that file (the
// axis of heard_files).
struct spent_source {
    bool more() const { return false; }
    int64_t frame() const { return 0; }
    snd_pcm_sframes_t produce(uint8_t*, snd_pcm_uframes_t) { return -1; }
    rw_write write(snd_pcm_t*, snd_pcm_uframes_t) { return {true}; }
};

// A spent source has no file to seek in: a seek typed meanwhile is left
// for the file the console starts again (its input is closed here).
inline int take_seek(transport_requests&, const output_device&, spent_source&, replay_ring&, int64_t, bool&,
                     int64_t&)
{
    return 0;
}

// Frames made for read/write access and not yet taken by the device: a
// short write or a failed one leaves them for the next cycle rather than
// dropping audio that was already decoded.
class rw_staging {
public:
    rw_staging(uint8_t* buffer, size_t capacity_frames) : buffer_(buffer), capacity_(capacity_frames) {}

    bool pending() const { return offset_ < count_; }
    size_t pending_frames() const { return count_ - offset_; }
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
        w.data = buffer_ + offset_ * size_t(frame_bytes);
        w.result = n > 0 ? snd_pcm_writei(pcm, w.data, n) : 0;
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

inline bool stop_if_requested(const transport_requests& requests, const output_device& d)
{
    if (!requests.stop)
        return false;
    snd_pcm_drop(d.pcm);
    return true;
}

// Nothing left to send: the source is spent and the ring has nothing to
// send again.
template <class Source>
bool all_sent(Source& source, const replay_ring& ring)
{
    return !source.more() && ring.pending() == 0;
}

// Whether the cycle plays out rather than sends: all is sent, the device
// is drained after this source, and neither a pause nor the settle silence
// has anything to send.
template <class Source>
bool playing_out(Source& source, const replay_ring& ring, bool plays_out, bool paused, snd_pcm_uframes_t settle)
{
    return plays_out && !paused && settle == 0 && all_sent(source, ring);
}

// One cycle of memory-mapped access: the device's free space filled at
// once, then committed. Every ALSA result is checked: a recoverable one
// restarts the device, any other ends the loop as lost. `plays_out`: the
// device is drained after this source (see the top).
template <class Source, class Ear>
loop_result mmap_output_loop(transport_requests& requests, const output_device& d, Source& source, Ear& ear,
                             replay_ring& ring, bool plays_out)
{
    bool started = false;
    bool was_paused = false;
    int64_t told_from = INT64_MIN;  // see take_seek
    snd_pcm_uframes_t settle = d.settle_frames;
    const auto lost = [](int err) { return loop_result{loop_end::device_lost, status::failure(fault::device_lost, err)}; };
    while (plays_out || !all_sent(source, ring)) {
        // A stop sends nothing more, not even the cycle under way.
        if (stop_if_requested(requests, d))
            return {loop_end::stopped, {}};
        bool restarted = false;
        if (const int err = check_device_state(d, restarted); err < 0)
            return lost(err);
        // Sampled once, so a toggle between filling and advancing cannot
        // skip audio that was never sent.
        const bool paused = requests.paused;
        if (const int err = follow_pause(d, ring, paused, was_paused, restarted); err < 0)
            return lost(err);
        if (const int err = take_seek(requests, d, source, ring, ear.length_ms(), restarted, told_from); err < 0)
            return lost(err);
        if (restarted)
            started = false;
        ear.hear(ear_frame(source, ring, told_from), d.rate);
        if (playing_out(source, ring, plays_out, paused, settle)) {
            const int r = play_out_cycle(d);
            if (r != 0)
                return r < 0 ? lost(r) : loop_result{};
            continue;
        }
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
        bool settling = false;
        if (frames > 0) {
            uint8_t* dst = static_cast<uint8_t*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
            if (paused || settle > 0) {
                const snd_pcm_uframes_t n = paused ? frames : std::min(frames, settle);
                d.exporter->idle(dst, size_t(n));
                ring.broken();
                commit = snd_pcm_sframes_t(n);
                settling = !paused;
            } else if (ring.pending() > 0) {
                commit = snd_pcm_sframes_t(ring.resend_into(dst, frames, *d.exporter));
            } else {
                commit = source.produce(dst, frames);
                if (commit < 0) {
                    // Spent: the next cycle ends the loop or plays out.
                    snd_pcm_mmap_commit(d.pcm, offset, 0);
                    continue;
                }
                ring.keep(dst, size_t(commit));
            }
        }
        const snd_pcm_sframes_t r = snd_pcm_mmap_commit(d.pcm, offset, snd_pcm_uframes_t(commit));
        if (r >= 0 && settling)
            settle -= snd_pcm_uframes_t(commit);
        if (r < 0) {
            // The device ran dry while the frames were made: they never
            // reached it, and the ring sends them again (or the settle
            // silence is made again).
            if (settling) {
                d.exporter->take_back(uint64_t(commit));
            } else if (!paused && commit > 0) {
                d.exporter->take_back(uint64_t(commit));
                ring.give_back(commit);
            }
            if (const int err = recover_after(d, int(r)); err < 0)
                return lost(err);
            started = false;
        } else if (!started && commit > 0) {
            // A device left running by the file before (a gapless join) is
            // started already.
            const snd_pcm_sframes_t free_now = snd_pcm_avail_update(d.pcm);
            const bool enough = free_now < 0 || d.geometry.buffer_size - uint64_t(free_now) >= start_level(d.geometry);
            if (snd_pcm_state(d.pcm) != SND_PCM_STATE_PREPARED) {
                started = true;
            } else if (enough) {
                if (const int err = snd_pcm_start(d.pcm); err < 0 && recover_after(d, err) < 0)
                    return lost(err);
                started = true;
            }
        }
        sleep_cycle(d.geometry);
    }
    return {};
}

// What a cycle of read/write access writes into `avail` frames of room:
// silence (a pause, or the settle silence still due), what the ring has to
// send again, or the source's next frames, kept in the ring.
template <class Source>
rw_write rw_send(const output_device& d, Source& source, replay_ring& ring, snd_pcm_uframes_t avail, bool paused,
                 snd_pcm_uframes_t& settle)
{
    rw_write w;
    if (paused || settle > 0) {
        ring.broken();
        w.result = write_idle(d, paused ? avail : std::min(avail, settle));
        if (w.result > 0 && !paused)
            settle -= snd_pcm_uframes_t(w.result);
        return w;
    }
    if (ring.pending() > 0) {
        w.result = resend_written(d, ring, avail);
        return w;
    }
    w = source.write(d.pcm, avail);
    if (w.result > 0 && w.data != nullptr)
        ring.keep(w.data, size_t(w.result));
    else if (w.result > 0)
        ring.broken();
    return w;
}

// One cycle of read/write access: as many frames as the device has room
// for. The device starts by itself once it holds start_level frames (its
// start threshold).
template <class Source, class Ear>
loop_result rw_output_loop(transport_requests& requests, const output_device& d, Source& source, Ear& ear,
                           replay_ring& ring, bool plays_out)
{
    bool was_paused = false;
    int64_t told_from = INT64_MIN;  // see take_seek
    snd_pcm_uframes_t settle = d.settle_frames;
    const auto lost = [](int err) { return loop_result{loop_end::device_lost, status::failure(fault::device_lost, err)}; };
    while (plays_out || !all_sent(source, ring)) {
        if (stop_if_requested(requests, d))
            return {loop_end::stopped, {}};
        bool restarted = false;
        if (const int err = check_device_state(d, restarted); err < 0)
            return lost(err);
        const bool paused = requests.paused;
        if (const int err = follow_pause(d, ring, paused, was_paused, restarted); err < 0)
            return lost(err);
        if (const int err = take_seek(requests, d, source, ring, ear.length_ms(), restarted, told_from); err < 0)
            return lost(err);
        ear.hear(ear_frame(source, ring, told_from), d.rate);
        if (playing_out(source, ring, plays_out, paused, settle)) {
            const int r = play_out_cycle(d);
            if (r != 0)
                return r < 0 ? lost(r) : loop_result{};
            continue;
        }
        const snd_pcm_sframes_t avail = snd_pcm_avail(d.pcm);
        if (avail < 0) {
            if (const int err = recover_after(d, int(avail)); err < 0)
                return lost(err);
        } else if (avail > 0) {
            const rw_write w = rw_send(d, source, ring, snd_pcm_uframes_t(avail), paused, settle);
            if (w.ended)
                continue;  // spent: the next cycle ends the loop or plays out
            if (w.result < 0) {
                if (const int err = recover_after(d, int(w.result)); err < 0)
                    return lost(err);
            }
        }
        sleep_cycle(d.geometry);
    }
    return {};
}

template <class Source, class Ear>
loop_result output_loop(transport_requests& requests, const output_device& d, Source& source, Ear& ear,
                        replay_ring& ring, bool plays_out)
{
    return d.access == access_kind::mmap ? mmap_output_loop(requests, d, source, ear, ring, plays_out)
                                         : rw_output_loop(requests, d, source, ear, ring, plays_out);
}
