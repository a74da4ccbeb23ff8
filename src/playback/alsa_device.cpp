// The device for a stream: opened, configured, closed on every path.
#include "playback/alsa_device.hpp"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "core/player_events.hpp"
#include "playback/alsa_messages.hpp"
#include "playback/output_formats.hpp"

namespace {

// What a stream asked of the device, for a refusal: "2 channels at 44100
// Hz in S32_LE".
std::string asked_of(const device_request& r)
{
    char text[128];
    std::snprintf(text, sizeof text, "%d channel%s at %d Hz in %s", r.channels, r.channels == 1 ? "" : "s", r.rate,
                  format_row(r.format).name);
    return text;
}

}  // namespace

int pcm_device::open()
{
    drain_and_close();
    const int err = snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0)
        pcm_ = nullptr;
    return err;
}

void pcm_device::drain_and_close()
{
    if (!pcm_)
        return;
    snd_pcm_drain(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
}

pcm_device::play_out pcm_device::play_out_and_close(const transport_requests& requests,
                                                    const play_out_progress& progress)
{
    if (!pcm_)
        return play_out::done;
    // A blocking drain would hold the thread, and with it the listener's
    // stop, for as long as the buffer lasts: the drain runs without
    // blocking and the thread looks at the stop request while it lasts.
    snd_pcm_nonblock(pcm_, 1);
    if (snd_pcm_drain(pcm_) == -EAGAIN) {
        while (snd_pcm_state(pcm_) == SND_PCM_STATE_DRAINING && !requests.stop) {
            timespec t{0, 2000000};
            nanosleep(&t, nullptr);
            // Moves the pointer of a device that is only asked (a plugin).
            snd_pcm_avail(pcm_);
            if (snd_pcm_sframes_t queued = 0; progress && snd_pcm_delay(pcm_, &queued) == 0)
                progress(queued);
        }
    }
    play_out how = play_out::done;
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_DISCONNECTED) {
        how = play_out::device_gone;
    } else if (requests.stop && snd_pcm_state(pcm_) == SND_PCM_STATE_DRAINING) {
        snd_pcm_drop(pcm_);
        how = play_out::stopped;
    } else if (progress) {
        progress(0);
    }
    abandon();
    return how;
}

void pcm_device::drop_and_close()
{
    if (pcm_)
        snd_pcm_drop(pcm_);
    drain_and_close();
}

void pcm_device::abandon()
{
    if (pcm_)
        snd_pcm_close(pcm_);
    pcm_ = nullptr;
}

void configure_period_buffer(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, const geometry_request& s)
{
    snd_pcm_hw_params_set_periods_integer(pcm, params);
    // Each near call gets a copy: the device writes its choice back into it.
    if (s.period_time >= 0) {
        unsigned t = unsigned(s.period_time);
        snd_pcm_hw_params_set_period_time_near(pcm, params, &t, nullptr);
    } else if (s.period_size >= 0) {
        snd_pcm_uframes_t f = snd_pcm_uframes_t(s.period_size);
        snd_pcm_hw_params_set_period_size_near(pcm, params, &f, nullptr);
    }
    if (s.buffer_time >= 0) {
        unsigned t = unsigned(s.buffer_time);
        snd_pcm_hw_params_set_buffer_time_near(pcm, params, &t, nullptr);
    } else if (s.buffer_size >= 0) {
        snd_pcm_uframes_t f = snd_pcm_uframes_t(s.buffer_size);
        snd_pcm_hw_params_set_buffer_size_near(pcm, params, &f);
    } else {
        // The buffer left to the device: every word of the transport waits
        // for the device to play what it holds, and a device offering
        // seconds (ALSA's file plugin offers over an hour, a USB DAC 2 s)
        // would keep the listener that far behind. Half a second is what
        // aplay and MPD ask for; a period asked longer than a quarter of
        // that still gets two periods.
        unsigned longest = 0, period = 0;
        int dir = 0;
        snd_pcm_hw_params_get_period_time_min(params, &period, &dir);
        const unsigned wanted = std::max(default_buffer_us, 2 * period);
        if (snd_pcm_hw_params_get_buffer_time_max(params, &longest, &dir) == 0 && longest > wanted) {
            unsigned t = wanted;
            snd_pcm_hw_params_set_buffer_time_near(pcm, params, &t, nullptr);
        }
    }
}

status open_configured_device(pcm_device& device, snd_pcm_hw_params_t* params, const device_request& request,
                              const stream_plan& plan)
{
    const alsa_message_capture messages;
    if (const int err = device.open(); err < 0)
        return status::failure(fault::device_unopenable, err, messages.words());
    snd_pcm_t* pcm = device.get();
    // ALSA undoes a refused constraint and would then install whatever the
    // device likes: another rate, channel count or sample format than the
    // stream's, heard as wrong pitch or full-scale noise. A refusal of any
    // of these four therefore refuses the stream; the period and buffer
    // calls only ask for the nearest value, and a refusal of the whole
    // set-up after the stream was taken is the set-up's, not the stream's.
    int refused = 0;
    auto note = [&refused](int err) {
        if (err < 0 && refused == 0)
            refused = err;
    };
    snd_pcm_hw_params_any(pcm, params);
    note(snd_pcm_hw_params_set_access(pcm, params,
                                      plan.access == access_kind::mmap ? SND_PCM_ACCESS_MMAP_INTERLEAVED
                                                                       : SND_PCM_ACCESS_RW_INTERLEAVED));
    note(snd_pcm_hw_params_set_format(pcm, params, format_row(request.format).alsa));
    note(snd_pcm_hw_params_set_channels(pcm, params, unsigned(request.channels)));
    note(snd_pcm_hw_params_set_rate(pcm, params, unsigned(request.rate), 0));
    if (refused < 0) {
        device.abandon();
        return status::failure(fault::device_refuses_stream, refused, asked_of(request));
    }
    configure_period_buffer(pcm, params, plan.geometry);
    if (const int err = snd_pcm_hw_params(pcm, params); err < 0) {
        device.abandon();
        return status::failure(fault::device_setup_refused, err, messages.words());
    }
    // A device that cannot honour the request takes what is nearest: a
    // period asked in time against a buffer asked in frames, or a buffer
    // of a few frames, would play only underruns.
    const device_geometry g = read_back_geometry(params);
    if (const geometry_flaw flaw = flaw_of(g); flaw != geometry_flaw::none) {
        device.abandon();
        char installed[128];
        std::snprintf(installed, sizeof installed, "a period of %lu frames and a buffer of %lu frames (%u us)",
                      (unsigned long)g.period_size, (unsigned long)g.buffer_size, g.buffer_time);
        return status::failure(fault::unsound_geometry, int(flaw), installed);
    }
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm, sw) == 0 &&
        snd_pcm_sw_params_set_start_threshold(pcm, sw, snd_pcm_uframes_t(start_level(g))) == 0)
        snd_pcm_sw_params(pcm, sw);
    return {};
}

device_geometry read_back_geometry(const snd_pcm_hw_params_t* params)
{
    device_geometry g;
    int dir = 0;
    snd_pcm_uframes_t period = 0, buffer = 0;
    snd_pcm_hw_params_get_period_size(params, &period, &dir);
    snd_pcm_hw_params_get_period_time(params, &g.period_time, &dir);
    snd_pcm_hw_params_get_buffer_size(params, &buffer);
    snd_pcm_hw_params_get_buffer_time(params, &g.buffer_time, &dir);
    g.period_size = period;
    g.buffer_size = buffer;
    return g;
}
