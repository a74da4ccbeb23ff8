/*
 * Packs stereo DSD into DoP words, two 32-bit words per four input bytes, flipping the caller's
 * marker after each pair.
 */
#include "sacd/dop_pack.hpp"

namespace {
void put_word(uint8_t* out, uint8_t marker, uint8_t first, uint8_t second) {
    out[0] = 0;
    out[1] = second;
    out[2] = first;
    out[3] = marker;
}
}  // namespace

int pack_dop(const uint8_t* dsd, int n, uint8_t* out, uint8_t& marker) {
    // Bytes past the last whole group of four are ignored; for example, n = 10 packs 8 bytes and
    // returns 16.
    const int groups = n / 4;
    for (int g = 0; g < groups; ++g, dsd += 4, out += 8) {
        put_word(out, marker, dsd[0], dsd[2]);
        put_word(out + 4, marker, dsd[1], dsd[3]);
        marker = marker == 0x05 ? 0xFA : 0x05;
    }
    return groups * 8;
}
