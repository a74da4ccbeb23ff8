#pragma once
// WAVE files of any sample layout a real library holds, for the decoders'
// fixtures: plain PCM, IEEE float, and WAVE_FORMAT_EXTENSIBLE with fewer
// valid bits than its container (e.g. 20 in 24) and a speaker mask.
#include <cstdint>
#include <string>
#include <vector>

#include "support/files.hpp"

struct wav_layout {
    int channels = 2;
    int rate = 44100;
    int valid_bits = 16;      // significant bits, at the top of the container
    int container_bits = 16;  // 8 (unsigned, as WAVE stores it), 16, 24 or 32
    bool is_float = false;    // 32-bit IEEE float (valid and container 32)
    bool extensible = false;  // WAVE_FORMAT_EXTENSIBLE, which states valid bits and a mask
    uint32_t channel_mask = 0;
};

// The file bytes for interleaved samples relative to full scale (clamped to
// the largest value of the valid bits).
bytes_t make_wav(const wav_layout& layout, const std::vector<double>& samples);
