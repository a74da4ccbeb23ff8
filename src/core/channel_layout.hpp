#pragma once
// Where each channel of a stream is meant to sound: one speaker per channel,
// in the source's own channel order, as the source states it. Moving whole
// samples between channels changes no sample value, so a stream can be
// sent in the device's speaker order and stay bit-perfect.
#include <cstdint>

// Speaker positions. The first eighteen are the WAVE channel mask's, in its
// bit order (bit n is position n + 1), which FFmpeg's channel numbers and
// WavPack's channel identities share; the rest are positions that only
// larger layouts name.
enum class speaker : uint8_t {
    unknown = 0,
    front_left,
    front_right,
    front_center,
    lfe,
    back_left,
    back_right,
    front_left_of_center,
    front_right_of_center,
    back_center,
    side_left,
    side_right,
    top_center,
    top_front_left,
    top_front_center,
    top_front_right,
    top_back_left,
    top_back_center,
    top_back_right,
    wide_left,
    wide_right,
    top_side_left,
    top_side_right,
    bottom_front_center,
    bottom_front_left,
    bottom_front_right,
};

constexpr int wave_mask_speakers = 18;
constexpr int speaker_count = int(speaker::bottom_front_right) + 1;

// The speaker of WAVE channel mask bit `bit` (0 = front left), unknown past
// the mask's eighteen.
constexpr speaker speaker_of_wave_bit(int bit)
{
    return bit >= 0 && bit < wave_mask_speakers ? speaker(bit + 1) : speaker::unknown;
}

// Short name: "FL", "FR", "FC", "LFE", "BL", ...; "?" for unknown.
const char* speaker_name(speaker s);

struct channel_layout {
    // Layouts wider than this are not stated: their channels keep the
    // source order.
    static constexpr int capacity = 64;

    int32_t channels = 0;  // 0: the source states no layout
    speaker at[capacity] = {};

    // Every channel has a known speaker, none named twice.
    bool complete() const;
};

// A WAVE channel mask over `channels` channels: the mask's speakers in bit
// order, one per channel; channels beyond the mask's bits stay unknown, and
// surplus bits are ignored (WAVEFORMATEXTENSIBLE's rule). Empty for no mask
// or too many channels.
channel_layout layout_of_wave_mask(uint32_t mask, int channels);

// How the playing stream's channels were sent to the device, for the file
// information.
enum class channel_routing : uint8_t {
    same_order,        // the device's speaker order is the source's
    reordered,         // each channel was moved to its speaker's place on the device
    no_device_map,     // kept in source order: the device reports no channel map
    no_source_layout,  // kept: the source names no speaker for some channel
    no_place,          // kept: the device has no place for one of the source's speakers
};
