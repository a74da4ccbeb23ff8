#pragma once
// The device's speaker order and the route of a stream's channels to it.
// A device states its order as a channel map (ALSA's SND_CHMAP_* positions),
// which hardware devices may report only once the hardware parameters are
// installed; a source states its own (audio_format_t::speakers). Each source
// channel goes to the device channel of the same speaker; where either side
// is silent, the source order is kept, as a device without a map expects.
#include <alsa/asoundlib.h>

#include "core/channel_layout.hpp"
#include "core/media_input.hpp"
#include "playback/export_stage.hpp"

// How a stream's channels go to a device, and why.
struct speaker_route {
    channel_routing routing = channel_routing::no_device_map;
    channel_order order;  // the identity unless reordered
    // The speaker of each device channel, by the device's map (reordered only).
    speaker device[channel_layout::capacity] = {};
    // no_place: the first source speaker that found no channel on the device.
    speaker unplaced = speaker::unknown;
};

// Matches the speakers of a stream of `channels` channels to a device map of
// `device_channels` ALSA positions (null: the device reports none; a map of
// another width counts as none). A speaker goes to the device channel of its
// own position, else to its nearest stand-in that no source speaker claims
// for itself: side and back surrounds for each other (a 5.1 source's
// surrounds reach a 5.1 device's surround pair whichever it names), the
// front heights for the top fronts, a mono channel for the centre. One
// channel is never reordered.
speaker_route route_speakers(const channel_layout& source, int channels, const unsigned* device,
                             int device_channels);

// After the hardware set-up: reads the device's map, routes the stream's
// channels to it and publishes the route for the file information
// (player.speaker_order). Returns the order for the export stage.
channel_order order_for_device(snd_pcm_t* pcm, const audio_format_t& format);
