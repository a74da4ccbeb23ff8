#pragma once
// What a playback thread is told when it starts: every decision the settings
// and the device's capabilities make about how its streams go out. The
// settings cannot change while a thread plays, so the plan is taken once and
// passed down to the device set-up, the output loop and each input's open.
#include <cstdint>

#include "core/input_backend.hpp"
#include "core/player_state.hpp"
#include "core/settings.hpp"

enum class access_kind { mmap, rw };

// The period and buffer asked of the device: of each pair the time wins
// over the size, and a negative value leaves the choice to the device.
struct geometry_request {
    int32_t period_size = -1;  // frames
    int32_t period_time = -1;  // microseconds
    int32_t buffer_size = -1;  // frames
    int32_t buffer_time = -1;  // microseconds
};

struct stream_plan {
    bool direct_input = false;
    // Full Memory plays from memory as soon as the first part is loaded,
    // the load going on ahead of the output on a thread of its own.
    bool fast_start = false;
    int width = 32;                      // PCM output width: 32, 24 or 16 bits
    access_kind access = access_kind::mmap;
    geometry_request geometry;
    input_request input;                 // what each open is asked for (DSD carrier, PCM rate)
    bool dsd_big_endian = false;         // native DSD goes out as DSD_U32_BE, else DSD_U32_LE
    int cores = 0;                       // reserved cores: 0 none, 1, 2
};

// What the device accepts, as the start-up probes found it.
struct device_capabilities {
    sample_format pcm_format = sample_format::s16_le;  // the widest PCM format
    bool dsd_le = false;
    bool dsd_be = false;
};
device_capabilities capabilities_of(const player_state_t& p);

// The plan for the settings and the device's capabilities.
stream_plan make_stream_plan(const settings_t& s, const device_capabilities& caps);
