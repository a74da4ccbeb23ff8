#pragma once
// Pause silence in the device's format: zero for PCM, DSD's idle pattern for
// native DSD. Read/write access sends it from areas of its own, never from
// scratch_buffer, which may hold converted input by then.
#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>

#include "core/sample_format.hpp"

void fill_silence(uint8_t* dst, size_t bytes, sample_format format);

// Writes `frames` frames of silence with snd_pcm_writei, in pieces of the
// silence area; returns the first negative result, else the frames written.
snd_pcm_sframes_t write_silence(snd_pcm_t* pcm, snd_pcm_uframes_t frames, int frame_bytes, sample_format format);
