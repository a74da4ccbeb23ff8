// The plan a playback thread starts with, and the carrier rule of its DSD
// sources.
#include "core/stream_plan.hpp"

stream_plan make_stream_plan(const settings_t& s, const device_capabilities& caps)
{
    stream_plan p;
    p.direct_input = s.direct_input != 0;
    p.fast_start = s.fast_start != 0;
    p.pcm_format = caps.pcm_format;
    p.native_format = caps.native_dsd.value_or(sample_format::dsd_u32_le);
    p.access = s.access_mode == 0 ? access_kind::mmap : access_kind::rw;
    p.geometry = {s.period_size, s.period_time, s.buffer_size, s.buffer_time};
    p.dsd_pcm_rate = s.dsd_pcm_rate;
    // DSD goes out as asked where the device can carry it: native DSD needs a
    // DSD format, DoP a PCM sample that holds its marker and two DSD bytes.
    // Otherwise the next carrier down, down to PCM, rather than DSD bytes
    // sent as PCM samples (full-scale noise).
    dsd_carrier carrier = dsd_carrier(s.dsd_mode);
    if (carrier != dsd_carrier::dop && carrier != dsd_carrier::native)
        carrier = dsd_carrier::pcm;
    if (carrier == dsd_carrier::native && !caps.native_dsd)
        carrier = dsd_carrier::dop;
    if (carrier == dsd_carrier::dop && !caps.pcm_holds_dop)
        carrier = dsd_carrier::pcm;
    p.carrier = carrier;
    p.cores = s.cores;
    return p;
}

namespace {

bool is_dsd64_multiple(int64_t rate)
{
    for (int64_t r = 2822400; r <= fastest_dsd_carried; r *= 2)
        if (rate == r)
            return true;
    return false;
}

}  // namespace

std::optional<dsd_carrier> carrier_for(const stream_plan& plan, int channels, int64_t dsd_rate)
{
    if (channels > 2 || dsd_rate > fastest_dsd_carried)
        return dsd_carrier::pcm;
    if (plan.carrier == dsd_carrier::native && !is_dsd64_multiple(dsd_rate))
        return std::nullopt;
    return plan.carrier;
}
