// The device's channel map and the route of a stream's speakers to it.
#include "playback/device_speakers.hpp"

#include <cstdlib>

#include "core/player_state.hpp"

namespace {

// The ALSA position of each speaker, and the position that stands in for it
// on a device that lacks the first (0: none). ALSA's "rear" pair is the
// WAVE "back" pair.
struct speaker_places {
    unsigned own;
    unsigned stand_in;
};

constexpr speaker_places places[speaker_count] = {
    {0, 0},                                  // unknown
    {SND_CHMAP_FL, 0},                       // front left
    {SND_CHMAP_FR, 0},                       // front right
    {SND_CHMAP_FC, SND_CHMAP_MONO},          // front centre
    {SND_CHMAP_LFE, 0},                      // LFE
    {SND_CHMAP_RL, SND_CHMAP_SL},            // back left
    {SND_CHMAP_RR, SND_CHMAP_SR},            // back right
    {SND_CHMAP_FLC, 0},                      // front left of centre
    {SND_CHMAP_FRC, 0},                      // front right of centre
    {SND_CHMAP_RC, 0},                       // back centre
    {SND_CHMAP_SL, SND_CHMAP_RL},            // side left
    {SND_CHMAP_SR, SND_CHMAP_RR},            // side right
    {SND_CHMAP_TC, 0},                       // top centre
    {SND_CHMAP_TFL, SND_CHMAP_FLH},          // top front left
    {SND_CHMAP_TFC, SND_CHMAP_FCH},          // top front centre
    {SND_CHMAP_TFR, SND_CHMAP_FRH},          // top front right
    {SND_CHMAP_TRL, 0},                      // top back left
    {SND_CHMAP_TRC, 0},                      // top back centre
    {SND_CHMAP_TRR, 0},                      // top back right
    {SND_CHMAP_FLW, 0},                      // wide left
    {SND_CHMAP_FRW, 0},                      // wide right
    {SND_CHMAP_TSL, 0},                      // top side left
    {SND_CHMAP_TSR, 0},                      // top side right
    {SND_CHMAP_BC, 0},                       // bottom front centre
    {SND_CHMAP_BLC, 0},                      // bottom front left
    {SND_CHMAP_BRC, 0},                      // bottom front right
};

// The speaker a device position names: the one whose own position it is,
// else the one it stands in for.
speaker speaker_at(unsigned position)
{
    for (int s = 1; s < speaker_count; ++s)
        if (places[s].own == position)
            return speaker(s);
    for (int s = 1; s < speaker_count; ++s)
        if (places[s].stand_in == position)
            return speaker(s);
    return speaker::unknown;
}

void publish(const channel_layout& source, const speaker_route& r)
{
    auto& p = player.speaker_order;
    const int n = source.channels > 0 && source.channels <= channel_layout::capacity ? source.channels : 0;
    for (int c = 0; c < n; ++c) {
        p.source[c] = uint8_t(source.at[c]);
        p.device[c] = uint8_t(r.device[c]);
    }
    p.unplaced = uint8_t(r.unplaced);
    p.routing = uint8_t(r.routing);
    p.channels = uint8_t(n);
}

}  // namespace

speaker_route route_speakers(const channel_layout& source, int channels, const unsigned* device,
                             int device_channels)
{
    speaker_route r;
    if (channels <= 1) {
        r.routing = channel_routing::same_order;
        return r;
    }
    if (!device || device_channels != channels) {
        r.routing = channel_routing::no_device_map;
        return r;
    }
    if (source.channels != channels || !source.complete()) {
        r.routing = channel_routing::no_source_layout;
        return r;
    }
    // Every speaker's own position first, so that no stand-in takes a
    // channel that another speaker names exactly.
    int source_of[channel_layout::capacity];
    bool placed[channel_layout::capacity] = {};
    for (int j = 0; j < channels; ++j)
        source_of[j] = -1;
    for (const bool own : {true, false}) {
        for (int c = 0; c < channels; ++c) {
            if (placed[c])
                continue;
            const speaker_places& p = places[int(source.at[c])];
            const unsigned want = own ? p.own : p.stand_in;
            if (want == 0)
                continue;
            for (int j = 0; j < channels; ++j) {
                if (source_of[j] < 0 && (device[j] & SND_CHMAP_POSITION_MASK) == want) {
                    source_of[j] = c;
                    placed[c] = true;
                    break;
                }
            }
        }
    }
    for (int c = 0; c < channels; ++c) {
        if (!placed[c]) {
            r.routing = channel_routing::no_place;
            r.unplaced = source.at[c];
            return r;
        }
    }
    bool identity = true;
    for (int j = 0; j < channels; ++j) {
        r.order.source_of[j] = uint8_t(source_of[j]);
        identity = identity && source_of[j] == j;
    }
    r.order.identity = identity;
    r.routing = identity ? channel_routing::same_order : channel_routing::reordered;
    if (!identity)
        for (int j = 0; j < channels; ++j)
            r.device[j] = speaker_at(device[j] & SND_CHMAP_POSITION_MASK);
    return r;
}

channel_order order_for_device(snd_pcm_t* pcm, const audio_format_t& format)
{
    snd_pcm_chmap_t* map = format.channels > 1 ? snd_pcm_get_chmap(pcm) : nullptr;
    const speaker_route r = route_speakers(format.speakers, format.channels, map ? map->pos : nullptr,
                                           map ? int(map->channels) : 0);
    std::free(map);
    publish(format.speakers, r);
    return r.order;
}
