#include "playback/stream_plan.hpp"

#include "playback/output_formats.hpp"

stream_plan make_stream_plan(const settings_t& s, const player_state_t& capabilities)
{
    stream_plan p;
    p.direct_input = s.direct_input != 0;
    p.width = width_of(capabilities.output_format);
    p.access = s.access_mode == 0 ? access_kind::mmap : access_kind::rw;
    p.geometry = {s.period_size, s.period_time, s.buffer_size, s.buffer_time};
    p.input.carrier = dsd_carrier(s.dsd_mode);
    p.input.dsd_pcm_rate = s.dsd_pcm_rate;
    p.dsd_big_endian = capabilities.dsd_be_supported != 0;
    p.cores = s.cores;
    return p;
}
