#pragma once
// What "default" accepts, asked once at start-up before anything plays.
#include "core/sample_format.hpp"

// Whether "default" accepts the format (RW interleaved access); nothing is
// installed on the device.
bool probe_sample_format(sample_format format);

// Opens and closes "default" for playback; 0 or the negative ALSA error.
int check_default_device();

// The start-up probes, in this order: DSD_U32_BE, DSD_U32_LE, then the
// widest PCM format of S32_LE and S24_3LE (S16_LE without a test); the
// answers go to the published capabilities of player_state_t.
void probe_device_capabilities(bool (*accepts)(sample_format format) = probe_sample_format);
