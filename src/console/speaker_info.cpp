// The file information's lines on the source's speakers and the device's
// order.
#include "console/speaker_info.hpp"

#include <cstdio>

#include "core/channel_layout.hpp"
#include "core/player_state.hpp"

namespace {

// Prints the first `channels` entries as speaker names separated by spaces; speaker_name shows any
// value past its table as "?".
template <class Field>
void print_speakers(const Field& speakers, int channels)
{
    for (int c = 0; c < channels; ++c)
        std::printf("%s%s", c ? " " : "", speaker_name(speaker(uint8_t(speakers[c]))));
}

}  // namespace

void show_speaker_order()
{
    const auto& order = player.speaker_order;
    const auto routing = channel_routing(uint8_t(order.routing));
    const int stated = order.channels;
    const int channels = player.stream_channels;
    // Mono and stereo kept in source order print nothing, but a reordered stream is always shown,
    // whatever its width.
    if (channels <= 2 && routing != channel_routing::reordered)
        return;
    std::printf("\nSpeakers: ");
    // The source's speakers are listed only when the stated count matches the stream's; a layout
    // of 0 channels (none stated) or of another width reads "not stated".
    if (stated == channels)
        print_speakers(order.source, stated);
    else
        std::printf("not stated");
    switch (routing) {
    case channel_routing::same_order:
        break;
    case channel_routing::reordered:
        std::printf("\nDevice order: ");
        print_speakers(order.device, stated);
        break;
    case channel_routing::no_device_map:
        std::printf("\nSent in source order: the device reports no channel map");
        break;
    case channel_routing::no_source_layout:
        // When the layout covers the stream, only some channels lack a speaker; otherwise the
        // layout as a whole does not fit.
        std::printf("\nSent in source order: the source names no speaker for %s",
                    stated == channels ? "some channels" : "its channels");
        break;
    case channel_routing::no_place:
        std::printf("\nSent in source order: the device has no place for %s",
                    speaker_name(speaker(uint8_t(order.unplaced))));
        break;
    }
}
