#include "playback/stream_plan.hpp"

#include "playback/output_formats.hpp"

device_capabilities capabilities_of(const player_state_t& p)
{
    return {p.output_format, p.dsd_le_supported != 0, p.dsd_be_supported != 0};
}

stream_plan make_stream_plan(const settings_t& s, const device_capabilities& caps)
{
    stream_plan p;
    p.direct_input = s.direct_input != 0;
    p.width = width_of(caps.pcm_format);
    p.access = s.access_mode == 0 ? access_kind::mmap : access_kind::rw;
    p.geometry = {s.period_size, s.period_time, s.buffer_size, s.buffer_time};
    p.input.dsd_pcm_rate = s.dsd_pcm_rate;
    p.dsd_big_endian = caps.dsd_be;
    // DSD goes out as asked where the device can carry it: native DSD needs a
    // DSD word format, DoP a PCM word of at least 24 bits for its marker and
    // two DSD bytes. Otherwise the next carrier down, down to PCM, rather
    // than DSD bytes sent as PCM samples (full-scale noise).
    dsd_carrier carrier = dsd_carrier(s.dsd_mode);
    const bool dsd_words = caps.dsd_be || caps.dsd_le;
    if (carrier == dsd_carrier::native && !(dsd_words && p.width == 32))
        carrier = dsd_carrier::dop;
    if (carrier == dsd_carrier::dop && p.width < 24)
        carrier = dsd_carrier::pcm;
    p.input.carrier = carrier;
    p.cores = s.cores;
    return p;
}
