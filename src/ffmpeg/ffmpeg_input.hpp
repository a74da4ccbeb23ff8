#pragma once
// The FFmpeg input: every playable file that is neither WavPack nor DSD, and
// radio streams named by ".rad" files.
#include "core/input_backend.hpp"

// One-time FFmpeg set-up, before its first use: logging silenced.
void ffmpeg_init();

extern const backend_entry_t ffmpeg_backend;
