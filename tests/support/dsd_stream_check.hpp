#pragma once
// What a DSD DAC receives, read back as the DAC reads it: DoP words checked
// marker by marker, native DSD words regrouped into bytes.
#include <string>

#include "support/files.hpp"

// DoP in 32-bit little-endian words (S32_LE): every word's low byte zero,
// the channels of a frame under one marker, the marker 0x05 for the first
// frame of a device set-up and alternating with 0xFA from frame to frame.
struct dop_reading {
    bytes_t dsd;        // the payload, interleaved by channel
    std::string fault;  // the first fault found, empty for a sound stream
    size_t frames = 0;
};
dop_reading read_dop(const bytes_t& words, int channels);

// Native DSD samples back to interleaved DSD bytes, as ALSA defines its DSD
// formats: a sample of `sample_bytes` bytes holds 8 * sample_bytes DSD bits
// of one channel, the first in time in the most significant bit; the
// earliest byte comes first in memory (big-endian: DSD_U32_BE, DSD_U16_BE,
// and DSD_U8) or last (DSD_U32_LE, DSD_U16_LE).
bytes_t read_native_dsd(const bytes_t& words, int channels, bool big_endian, int sample_bytes = 4);

// `dsd` completed with DSD silence (0x69) to a whole number of groups of
// `bytes_per_channel` bytes of every channel: what a device receives of a
// stream whose last frame was partial.
bytes_t padded_dsd(bytes_t dsd, int channels, int bytes_per_channel);

// Checks that `payload` is `source` read from its start, then from each of
// `jumps` (byte offsets into `source`, in order), each run continuing until
// the next jump lands, and the last to the end of `source`; trailing DSD
// silence (0x69, the last frame's padding) is allowed. Empty when it holds,
// else what is wrong.
std::string check_runs(const bytes_t& payload, const bytes_t& source, const std::vector<size_t>& jumps);
