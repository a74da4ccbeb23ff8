#pragma once
// The FFmpeg input: every playable file that is neither WavPack nor DSD, and
// radio streams named by ".rad" files.
#include "core/media_input.hpp"

// One-time FFmpeg set-up, before its first use: logging silenced.
void ffmpeg_init();

// Opens files with FFmpeg; it keeps nothing between its inputs.
class ffmpeg_source final : public input_source {
public:
    opened_input open(const char* path, const input_request& request) override;
};
