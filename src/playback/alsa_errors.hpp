#pragma once
// What an ALSA error means for a stream, decided in one place: an underrun
// or a suspend is recovered and the stream goes on; anything else from a
// running device means the device is gone (a USB DAC pulled out, a driver
// that went away), and the stream ends with that reason.
#include <alsa/asoundlib.h>

enum class device_fault { recovered, lost };

// Recovers `pcm` after `err` where a running device can recover (an
// underrun: prepared again; a suspend: resumed, or prepared when it cannot
// be); `lost` for everything else, and for a recovery that fails.
device_fault recover_device(snd_pcm_t* pcm, int err);

// Whether the device's state says it is gone (or cannot go on).
bool device_state_lost(snd_pcm_state_t state);

// ALSA's text for an error.
const char* alsa_error_text(int err);
