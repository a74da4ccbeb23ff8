// The speakers of an FFmpeg channel layout.
#include "ffmpeg/ffmpeg_speakers.hpp"

namespace {

// Maps one FFmpeg channel to a speaker. Channel numbers within wave_mask_speakers of
// AV_CHAN_FRONT_LEFT go by their offset (front right, offset 1, becomes WAVE bit 1). A few others
// are matched by name, and every other channel becomes unknown.
speaker speaker_of_channel(AVChannel c)
{
    if (c >= AV_CHAN_FRONT_LEFT && c < AV_CHAN_FRONT_LEFT + wave_mask_speakers)
        return speaker_of_wave_bit(int(c - AV_CHAN_FRONT_LEFT));
    switch (c) {
    // A stereo downmix is a front pair to whoever plays it.
    case AV_CHAN_STEREO_LEFT: return speaker::front_left;
    case AV_CHAN_STEREO_RIGHT: return speaker::front_right;
    case AV_CHAN_WIDE_LEFT: return speaker::wide_left;
    case AV_CHAN_WIDE_RIGHT: return speaker::wide_right;
    case AV_CHAN_TOP_SIDE_LEFT: return speaker::top_side_left;
    case AV_CHAN_TOP_SIDE_RIGHT: return speaker::top_side_right;
    case AV_CHAN_BOTTOM_FRONT_CENTER: return speaker::bottom_front_center;
    case AV_CHAN_BOTTOM_FRONT_LEFT: return speaker::bottom_front_left;
    case AV_CHAN_BOTTOM_FRONT_RIGHT: return speaker::bottom_front_right;
    default: return speaker::unknown;
    }
}

}  // namespace

channel_layout speakers_of(const AVChannelLayout& layout)
{
    channel_layout l;
    // An unspecified or ambisonic order names no speakers, so the layout comes back empty with
    // zero channels.
    if (layout.order != AV_CHANNEL_ORDER_NATIVE && layout.order != AV_CHANNEL_ORDER_CUSTOM)
        return l;
    // A layout wider than channel_layout::capacity is refused whole rather than cut short, so `at`
    // is never written past its end.
    if (layout.nb_channels <= 0 || layout.nb_channels > channel_layout::capacity)
        return l;
    l.channels = layout.nb_channels;
    // The channel at position i is taken in either order; for a native layout this follows the
    // mask's bit order.
    for (int i = 0; i < l.channels; ++i)
        l.at[i] = speaker_of_channel(av_channel_layout_channel_from_index(&layout, unsigned(i)));
    return l;
}
