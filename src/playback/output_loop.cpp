// The output cycles' device work: state, recovery, pause frames and the status
// word.
#include "playback/output_loop.hpp"

#include <time.h>

#include <algorithm>
#include <string>
#include <cerrno>
#include <cstdio>

#include "core/player_events.hpp"
#include "playback/alsa_errors.hpp"

void sleep_cycle(const device_geometry& g, unsigned long most_us)
{
    // A sixteenth of the buffer time keeps the device topped up about
    // sixteen times per buffer length. Devices that report buffers of many
    // seconds (or an overflowed time) would otherwise make every stop, pause
    // and seek wait that long; the cycle never sleeps longer than it would
    // for a two-second buffer.
    const unsigned long us = std::min<unsigned long>({g.buffer_time / 16, max_cycle_sleep_us, most_us});
    timespec t{time_t(us / 1000000), long(us % 1000000) * 1000};
    nanosleep(&t, nullptr);
}

int check_device_state(const output_device& d, bool& restarted)
{
    if (const int err = snd_pcm_status(d.pcm, d.pcm_status); err < 0)
        return recover_device(d.pcm, err) == device_fault::recovered ? 0 : err;
    player.device_delay = snd_pcm_status_get_delay(d.pcm_status);
    switch (snd_pcm_status_get_state(d.pcm_status)) {
    case SND_PCM_STATE_XRUN:
        restarted = true;
        return recover_after(d, -EPIPE);
    case SND_PCM_STATE_SUSPENDED:
        restarted = true;
        return recover_after(d, -ESTRPIPE);
    case SND_PCM_STATE_DISCONNECTED:
        return -ENODEV;
    default:
        return 0;
    }
}

int recover_after(const output_device& d, int err)
{
    if (err == -EPIPE) {
        player.underruns = player.underruns + 1;
        events().underrun(player.underruns);
    }
    return recover_device(d.pcm, err) == device_fault::recovered ? 0 : err;
}

namespace {

// What the device keeps playing when the transport takes its queue back:
// the source needs time to make the first frames of its new place (a DST
// decoder's time-shared workers took up to 71 ms on a busy machine), and a
// device left with less would run dry meanwhile. A tenth of a second is
// also below what a listener takes for a delay.
constexpr int64_t kept_us = 100000;

}  // namespace

snd_pcm_sframes_t kept_frames(const output_device& d)
{
    return std::max<snd_pcm_sframes_t>(snd_pcm_sframes_t(d.geometry.period_size), kept_us * d.rate / 1000000);
}

snd_pcm_sframes_t take_back_queue(const output_device& d, int64_t most, bool& restarted)
{
    snd_pcm_sframes_t queued = 0;
    const snd_pcm_sframes_t keep = kept_frames(d);
    if (snd_pcm_delay(d.pcm, &queued) < 0 || queued <= keep || most <= 0)
        return 0;
    const snd_pcm_sframes_t can = snd_pcm_rewindable(d.pcm);
    const int64_t want = std::min<int64_t>(std::max<snd_pcm_sframes_t>(can - keep, 0), most);
    if (want > 0) {
        if (const snd_pcm_sframes_t r = snd_pcm_rewind(d.pcm, snd_pcm_uframes_t(want)); r > 0) {
            d.exporter->take_back(uint64_t(r));
            player.device_delay = queued - r;
            return r;
        }
    }
    // A device that cannot go back drops all it holds and starts again from
    // an empty queue; unless some of it could not be sent again, in which
    // case it plays out.
    if (most < queued)
        return 0;
    snd_pcm_drop(d.pcm);
    restarted = true;
    d.exporter->take_back(uint64_t(queued));
    player.device_delay = 0;
    if (const int err = snd_pcm_prepare(d.pcm); err < 0)
        return recover_after(d, err);
    return queued;
}

int play_out_cycle(const output_device& d)
{
    // What check_device_state read at the start of this cycle; a device
    // not started yet (a file shorter than its start level) tells it only
    // when asked.
    snd_pcm_sframes_t held = player.device_delay;
    const bool prepared = snd_pcm_status_get_state(d.pcm_status) == SND_PCM_STATE_PREPARED;
    if (prepared && snd_pcm_delay(d.pcm, &held) < 0)
        held = 0;
    const snd_pcm_sframes_t keep = kept_frames(d);
    if (held <= keep)
        return 1;
    if (prepared) {
        if (const int err = snd_pcm_start(d.pcm); err < 0 && recover_after(d, err) < 0)
            return err;
    }
    // Woken when the device is down to what it keeps, so that the drain
    // begins before it runs dry: held - keep frames at the device's rate.
    sleep_cycle(d.geometry, (unsigned long)(held - keep) * 1000000ul / d.rate);
    return 0;
}

void publish_device_status(const output_device& d, sample_format format, int rate, int channels)
{
    // The name the device is opened by and, where ALSA knows it, the card's.
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_alloca(&info);
    const char* card = snd_pcm_info(d.pcm, info) == 0 ? snd_pcm_info_get_name(info) : "";
    player.device_name.set(std::string(snd_pcm_name(d.pcm)) + (card[0] ? std::string(" (") + card + ")" : ""));
    player.device_format = format;
    player.device_rate = rate;
    player.device_channels = channels;
    player.device_period = uint32_t(d.geometry.period_size);
    player.device_buffer = uint32_t(d.geometry.buffer_size);
    player.device_delay = 0;
    player.underruns = 0;
}

output_device describe_output(snd_pcm_t* pcm, const snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status,
                              access_kind access, export_stage& exporter)
{
    output_device d;
    d.pcm = pcm;
    d.pcm_status = pcm_status;
    d.geometry = read_back_geometry(params);
    int dir = 0;
    snd_pcm_hw_params_get_rate(params, &d.rate, &dir);
    d.access = access;
    d.frame_bytes = exporter.device_frame_bytes();
    d.exporter = &exporter;
    return d;
}

namespace {

// Pause frames are made here, never in the scratch area, which may hold
// converted input by then.
constexpr size_t idle_area_size = 65536;
alignas(64) uint8_t idle_area[idle_area_size];

// Writes all of `frames` frames at `data`, or returns the first failure.
snd_pcm_sframes_t write_all(const output_device& d, const uint8_t* data, snd_pcm_uframes_t frames)
{
    snd_pcm_uframes_t done = 0;
    while (done < frames) {
        const snd_pcm_sframes_t r = d.access == access_kind::mmap
                                        ? snd_pcm_mmap_writei(d.pcm, data + done * size_t(d.frame_bytes), frames - done)
                                        : snd_pcm_writei(d.pcm, data + done * size_t(d.frame_bytes), frames - done);
        if (r < 0)
            return r;
        if (r == 0)
            break;
        done += snd_pcm_uframes_t(r);
    }
    return snd_pcm_sframes_t(done);
}

}  // namespace

snd_pcm_sframes_t write_idle(const output_device& d, snd_pcm_uframes_t frames)
{
    const snd_pcm_uframes_t area_frames = idle_area_size / size_t(d.frame_bytes);
    snd_pcm_uframes_t done = 0;
    while (done < frames) {
        const snd_pcm_uframes_t n = std::min(area_frames, frames - done);
        d.exporter->idle(idle_area, n);
        const snd_pcm_sframes_t r = write_all(d, idle_area, n);
        if (r < 0)
            return r;
        done += n;
    }
    return snd_pcm_sframes_t(done);
}

snd_pcm_sframes_t resend_written(const output_device& d, replay_ring& ring, snd_pcm_uframes_t avail)
{
    size_t n = size_t(avail);
    const uint8_t* frames = ring.next_pending(n, *d.exporter);
    const snd_pcm_sframes_t r = snd_pcm_writei(d.pcm, frames, n);
    const size_t sent = r > 0 ? size_t(r) : 0;
    ring.sent(sent);
    // The frames not taken keep their place; their markers are made again.
    d.exporter->take_back(n - sent);
    return r;
}

void write_held_frame(const output_device& d, replay_ring& ring)
{
    if (d.exporter->held_bytes() == 0)
        return;
    const size_t n = d.exporter->finish(idle_area);
    snd_pcm_sframes_t r = write_all(d, idle_area, n);
    if (r == -EPIPE) {
        snd_pcm_prepare(d.pcm);
        r = write_all(d, idle_area, n);
    }
    if (r > 0)
        ring.keep(idle_area, size_t(r));
}
