#pragma once
// What "default" accepts, asked once at start-up before anything plays.
#include "core/sample_format.hpp"
#include "core/status.hpp"
#include "core/stream_plan.hpp"

// Whether "default" accepts the format (RW interleaved access); nothing is
// installed on the device.
bool probe_sample_format(sample_format format);

// Opens and closes "default" for playback: whether it opens, and why not.
status check_default_device();

// The start-up probes, in the format table's order of preference: the DSD
// formats up to the first accepted, then the PCM formats from the widest up
// to the first accepted; the last PCM format is taken without a test.
device_capabilities find_device_capabilities(bool (*accepts)(sample_format format) = probe_sample_format);
