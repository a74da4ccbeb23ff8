// What a DSD DAC receives, read back as the DAC reads it.
#include "support/dsd_stream_check.hpp"

#include <algorithm>
#include <vector>

dop_reading read_dop(const bytes_t& words, int channels)
{
    dop_reading r;
    const size_t frame_bytes = 4 * size_t(channels);
    // A partial trailing frame is recorded first, and later checks write only into an empty fault,
    // so it outranks any marker fault. The leftover bytes are not decoded.
    if (words.size() % frame_bytes != 0)
        r.fault = "a partial frame of " + std::to_string(words.size() % frame_bytes) + " bytes at the end";
    r.frames = words.size() / frame_bytes;
    r.dsd.reserve(r.frames * 2 * size_t(channels));
    for (size_t f = 0; f < r.frames; ++f) {
        const uint8_t* frame = &words[f * frame_bytes];
        // Frames alternate from 0x05: frame 0 wants 0x05, frame 1 wants 0xFA, frame 2 wants 0x05
        // again.
        const uint8_t want = f % 2 ? 0xFA : 0x05;
        for (int c = 0; c < channels; ++c) {
            const uint8_t* w = frame + 4 * c;
            // Only the first bad word is reported, but decoding goes on to the end, so dsd still
            // holds every whole frame's payload.
            if (r.fault.empty() && (w[0] != 0 || w[3] != want))
                r.fault = "frame " + std::to_string(f) + " channel " + std::to_string(c) + ": low byte " +
                          std::to_string(w[0]) + ", marker " + std::to_string(w[3]) + " where " + std::to_string(want) +
                          " was due";
        }
        // In a little-endian word w0 w1 w2 w3, byte 2 carries the earlier DSD byte and byte 1 the
        // later. So each frame yields one byte of every channel from byte 2, then one of every
        // channel from byte 1.
        for (int c = 0; c < channels; ++c)
            r.dsd.push_back(frame[4 * c + 2]);
        for (int c = 0; c < channels; ++c)
            r.dsd.push_back(frame[4 * c + 1]);
    }
    return r;
}

// Output byte (g*n + k)*channels + c is the k-th byte in time of channel c in group g. For
// little-endian input that byte sits at position n-1-k of the channel's word. Bytes past the last
// whole group are dropped; with stereo 4-byte samples, 20 input bytes give 16.
bytes_t read_native_dsd(const bytes_t& words, int channels, bool big_endian, int sample_bytes)
{
    const size_t n = size_t(sample_bytes);
    const size_t group = n * size_t(channels);
    bytes_t dsd(words.size() / group * group);
    for (size_t g = 0; g < dsd.size() / group; ++g)
        for (size_t c = 0; c < size_t(channels); ++c)
            for (size_t k = 0; k < n; ++k)
                dsd[(g * n + k) * size_t(channels) + c] = words[g * group + n * c + (big_endian ? k : n - 1 - k)];
    return dsd;
}

bytes_t padded_dsd(bytes_t dsd, int channels, int bytes_per_channel)
{
    const size_t group = size_t(channels) * size_t(bytes_per_channel);
    // With stereo and 4 bytes per channel the group is 8, so 13 bytes get three 0x69 bytes added.
    while (dsd.size() % group != 0)
        dsd.push_back(0x69);
    return dsd;
}

// Walks payload and source together. Each run is followed byte by byte until they differ. The next
// run must then match 64 bytes at its target, starting at the break or up to 8 bytes before it.
std::string check_runs(const bytes_t& payload, const bytes_t& source, const std::vector<size_t>& jumps)
{
    constexpr size_t probe = 64;
    size_t at = 0, from = 0;
    for (size_t k = 0;; ++k) {
        // Follow the source from `from` as far as the payload agrees.
        size_t n = 0;
        while (at + n < payload.size() && from + n < source.size() && payload[at + n] == source[from + n])
            ++n;
        if (k == jumps.size()) {
            at += n;
            // The last run has no jump after it, so it must reach the very end of source.
            if (from + n != source.size())
                return "the last run stops at byte " + std::to_string(from + n) + " of " +
                       std::to_string(source.size());
            break;
        }
        // The next run begins where this one ends, or a few bytes before:
        // random DSD may share a byte or two with the jump's target.
        const size_t target = jumps[k];
        if (target + probe > source.size())
            return "jump " + std::to_string(k) + " beyond the source";
        bool found = false;
        // Backing up is capped by the run's own length, so j never falls before the run's start.
        for (size_t back = 0; back <= std::min<size_t>(n, 8) && !found; ++back) {
            const size_t j = at + n - back;
            if (j + probe <= payload.size() &&
                std::equal(payload.begin() + long(j), payload.begin() + long(j + probe), source.begin() + long(target))) {
                // The matched position becomes the start of the next run. The next pass compares
                // from there against source from the target.
                at = j;
                found = true;
            }
        }
        if (!found)
            return "jump " + std::to_string(k) + " to byte " + std::to_string(target) + " not found at payload byte " +
                   std::to_string(at + n);
        from = target;
    }
    // Whatever follows the last run may only be 0x69 padding, and a payload that ends exactly
    // there passes.
    if (!std::all_of(payload.begin() + long(at), payload.end(), [](uint8_t b) { return b == 0x69; }))
        return "the payload goes on with " + std::to_string(payload.size() - at) + " bytes from elsewhere";
    return {};
}
