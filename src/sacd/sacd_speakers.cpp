// Speaker layouts of DSD sources: the loudspeaker configuration codes shared
// by the disc image's area tables, DSDIFF's "LSCO" chunk and DSF's channel
// types.
#include "sacd/sacd_reader.hpp"

namespace {

// One row of the table: the channel count a code names and its speakers in stored order; slots
// past that count are value-initialized and never copied.
struct configuration {
    int channels;
    speaker at[6];
};

using sp = speaker;
// Indexed directly by loudspeaker configuration code, so the row order must stay matched to the
// codes 0 to 6.
constexpr configuration configurations[] = {
    {2, {sp::front_left, sp::front_right}},                                              // 0
    {4, {sp::front_left, sp::front_right, sp::back_left, sp::back_right}},               // 1
    {4, {sp::front_left, sp::front_right, sp::front_center, sp::lfe}},                   // 2
    {5, {sp::front_left, sp::front_right, sp::front_center, sp::back_left, sp::back_right}},  // 3
    {6, {sp::front_left, sp::front_right, sp::front_center, sp::lfe, sp::back_left, sp::back_right}},  // 4
    {1, {sp::front_center}},                                                             // 5
    {3, {sp::front_left, sp::front_right, sp::front_center}},                            // 6
};

}  // namespace

channel_layout speakers_of_loudspeaker_config(int code, int channels) {
    channel_layout l;
    // Codes outside the table, such as the 65535 DSF gives an unknown channel type, yield an empty
    // layout.
    if (code < 0 || code >= int(sizeof configurations / sizeof configurations[0]))
        return l;
    const configuration& c = configurations[code];
    // A count mismatch, say code 4 (six speakers) on a two-channel file, also yields empty rather
    // than a partial layout.
    if (c.channels != channels)
        return l;
    l.channels = channels;
    for (int i = 0; i < channels; ++i)
        l.at[i] = c.at[i];
    return l;
}

// Goes through the virtual getters, so each reader's own configuration and channel count decide
// the result.
channel_layout sacd_reader_t::get_speakers() {
    return speakers_of_loudspeaker_config(get_loudspeaker_config(), get_channels());
}
