#include "playback/output_loop.hpp"

#include <time.h>

#include <cstdio>

void sleep_cycle(const device_geometry& g)
{
    // A sixteenth of the buffer time keeps the device topped up about
    // sixteen times per buffer length.
    const unsigned long us = g.buffer_time / 16;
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
        std::fputs("underrun occurred\n", stderr);
    snd_pcm_prepare(d.pcm);
}
