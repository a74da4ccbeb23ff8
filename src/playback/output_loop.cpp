#include "playback/output_loop.hpp"

#include <time.h>

#include <algorithm>

#include "core/player_events.hpp"

void sleep_cycle(const device_geometry& g)
{
    // A sixteenth of the buffer time keeps the device topped up about
    // sixteen times per buffer length. Devices that report buffers of many
    // seconds (or an overflowed time) would otherwise make every stop, pause
    // and seek wait that long; the cycle never sleeps longer than it would
    // for a two-second buffer.
    const unsigned long us = std::min<unsigned long>(g.buffer_time / 16, max_cycle_sleep_us);
    timespec t{time_t(us / 1000000), long(us % 1000000) * 1000};
    nanosleep(&t, nullptr);
}

bool recover_from_xrun(const output_device& d)
{
    snd_pcm_status(d.pcm, d.status);
    if (snd_pcm_status_get_state(d.status) != SND_PCM_STATE_XRUN)
        return false;
    snd_pcm_prepare(d.pcm);
    return true;
}

void report_write_error(const output_device& d)
{
    if (d.report_write_errors)
        events().write_failed();
    snd_pcm_prepare(d.pcm);
}

output_device describe_output(snd_pcm_t* pcm, const snd_pcm_hw_params_t* params, snd_pcm_status_t* status,
                              access_kind access, sample_format format, int frame_bytes)
{
    output_device d;
    d.pcm = pcm;
    d.status = status;
    d.geometry = read_back_geometry(params);
    d.access = access;
    d.format = format;
    d.frame_bytes = frame_bytes;
    return d;
}
