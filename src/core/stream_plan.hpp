#pragma once
// What a playback thread is told when it starts: every decision the settings
// and the device's capabilities make about how its streams go out, and the
// one rule by which a DSD source's carrier follows from it. The settings
// cannot change while a thread plays, so the plan is taken once and passed
// down to the device set-up, the output loop and each input's open.
#include <cstdint>
#include <optional>

#include "core/sample_format.hpp"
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

// How DSD leaves a DSD-capable input: converted to PCM, packed into PCM
// words (DoP) or as native DSD bytes. The values are the settings file's.
enum class dsd_carrier : int32_t { pcm = 0, dop = 1, native = 2 };

// What the device accepts, as the start-up probes found it.
struct device_capabilities {
    sample_format pcm_format = sample_format::s16_le;  // the widest PCM format
    // A sample of pcm_format holds a DoP word (a marker and two DSD bytes).
    bool pcm_holds_dop = false;
    // The device's native DSD format, the first the probes found; none
    // when it has no DSD format.
    std::optional<sample_format> native_dsd;
};

struct stream_plan {
    bool direct_input = false;
    // Full Memory plays from memory as soon as the first part is loaded,
    // the load going on ahead of the output on a thread of its own.
    bool fast_start = false;
    sample_format pcm_format = sample_format::s32_le;         // PCM goes out in it, and DoP's words
    sample_format native_format = sample_format::dsd_u32_le;  // native DSD goes out in it
    // The DSD output asked for, as far as the device can carry it; a source
    // may still need less (carrier_for).
    dsd_carrier carrier = dsd_carrier::pcm;
    int32_t dsd_pcm_rate = 44100;  // the PCM rate DSD is converted to
    access_kind access = access_kind::mmap;
    geometry_request geometry;
    int cores = 0;  // reserved cores: 0 none, 1, 2
};

// The plan for the settings and the device's capabilities.
stream_plan make_stream_plan(const settings_t& s, const device_capabilities& caps);

// The fastest DSD rate that leaves its input as DSD (DSD512); a faster
// source is converted to PCM.
constexpr int64_t fastest_dsd_carried = 22579200;

// How a DSD source of `channels` channels at `dsd_rate` leaves its input
// under the plan, the one rule every DSD-capable input follows: as the plan
// asks for one or two channels up to DSD512, converted to PCM otherwise.
// None when the plan's carrier cannot take the source at all: native DSD
// only carries the rates of DSD64 to DSD512 (2,822,400 Hz times 1, 2, 4
// or 8), and another rate asked for natively is refused rather than sent.
std::optional<dsd_carrier> carrier_for(const stream_plan& plan, int channels, int64_t dsd_rate);
