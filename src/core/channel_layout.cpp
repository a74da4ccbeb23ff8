// Speaker names and channel layouts from a WAVE channel mask.
#include "core/channel_layout.hpp"

const char* speaker_name(speaker s)
{
    static const char* const names[speaker_count] = {
        "?",   "FL",  "FR",  "FC",  "LFE", "BL",  "BR",  "FLC", "FRC", "BC",  "SL",  "SR",  "TC",
        "TFL", "TFC", "TFR", "TBL", "TBC", "TBR", "WL",  "WR",  "TSL", "TSR", "BFC", "BFL", "BFR",
    };
    const int i = int(s);
    // The enum is unsigned, so only the upper bound needs a check.
    return i < speaker_count ? names[i] : "?";
}

bool channel_layout::complete() const
{
    if (channels <= 0 || channels > capacity)
        return false;
    bool seen[speaker_count] = {};
    for (int c = 0; c < channels; ++c) {
        const int s = int(at[c]);
        // Rejects an unknown speaker (0), a value past the table, or a second channel on one
        // speaker: FL FR FL fails at the third channel.
        if (s == 0 || s >= speaker_count || seen[s])
            return false;
        seen[s] = true;
    }
    return true;
}

channel_layout layout_of_wave_mask(uint32_t mask, int channels)
{
    channel_layout l;
    if (mask == 0 || channels <= 0 || channels > channel_layout::capacity)
        return l;
    l.channels = channels;
    int c = 0;
    // Channels take the set bits from the lowest up: mask 0x3 over four channels gives FL FR, and
    // the last two stay unknown from at[]'s default; bits past the eighteenth are never read.
    for (int bit = 0; bit < wave_mask_speakers && c < channels; ++bit)
        if (mask & (uint32_t(1) << bit))
            l.at[c++] = speaker_of_wave_bit(bit);
    return l;
}
