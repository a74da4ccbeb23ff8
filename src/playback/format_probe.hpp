#pragma once

// Whether "default" accepts the ALSA sample format code (RW interleaved
// access); nothing is installed on the device.
bool probe_sample_format(int format);

// Opens and closes "default" for playback; 0 or the negative ALSA error.
int check_default_device();
