#pragma once
// The DSD backend opened in process as the playback thread opens it, with
// the DSD output the test's settings choose.
#include "core/settings.hpp"
#include "sacd/dsd_backend.hpp"

// 0 on success, -1 on failure, as the backend's opener answers; the title
// line and a track list are published as for any open.
inline int open_dsd(const char* path)
{
    input_request request;
    request.carrier = dsd_carrier(settings.dsd_mode);
    request.dsd_pcm_rate = settings.dsd_pcm_rate;
    return open_input(path, request) == 1 ? 0 : -1;
}

// The sample kind the open stream delivers.
inline int delivered_kind()
{
    audio_format_t f;
    return dsd_backend.ops.get_format(1, &f) == 1 ? f.sample_kind : 0;
}
