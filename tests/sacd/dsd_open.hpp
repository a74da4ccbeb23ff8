#pragma once
// The DSD input opened in process as the playback thread opens it, with the
// DSD output the test's settings choose; the tests then read the input
// opened last, as the thread would.
#include <optional>

#include "core/settings.hpp"
#include "opened_file.hpp"

// The input open_dsd opened last (empty before the first open).
inline std::optional<opened_file>& dsd_opened()
{
    static std::optional<opened_file> opened;
    return opened;
}

// 0 on success, -1 on failure; the title line and a track list are
// published as for any open. The input opened before is closed first.
inline int open_dsd(const char* path)
{
    input_request request;
    request.plan.carrier = dsd_carrier(settings.dsd_mode);
    request.plan.dsd_pcm_rate = settings.dsd_pcm_rate;
    dsd_opened().reset();
    dsd_opened().emplace(path, request);
    return dsd_opened()->ok() ? 0 : -1;
}

inline media_input& dsd_input()
{
    return **dsd_opened();
}

// The sample kind the open stream delivers; 0 when nothing is open.
inline int delivered_kind()
{
    return dsd_opened() && dsd_opened()->ok() ? dsd_input().format().sample_kind : 0;
}
