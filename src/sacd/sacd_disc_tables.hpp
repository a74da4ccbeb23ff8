#pragma once
// Parsers of the sectors of a disc's master and area tables. Each takes one
// logical sector (2048 bytes, or 4096 for the two-sector genre list) and
// never reads outside it: every offset and count the sector itself holds is
// checked before use.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sacd/sacd_disc.hpp"

inline uint16_t sacd_be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t sacd_be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Minutes, seconds and frames of 1/75 s (the fourth byte holds flags).
inline double sacd_msf_seconds(const uint8_t* p) { return p[0] * 60.0 + p[1] + p[2] / 75.0; }

// The NUL-terminated text at offset within size bytes; empty when the offset
// is 0, outside the data, or the text has no terminator inside it.
std::string sacd_sector_text(const uint8_t* data, size_t size, size_t offset);

// Album text sector ("SACDText"): the sixteen texts its offsets at 16..46 point to.
void sacd_parse_album_texts(const uint8_t* sector, std::array<std::string, 16>& texts);

// Track text sector ("SACDTTxt"): the item list of each track, by type.
void sacd_parse_track_texts(const uint8_t* sector, std::vector<sacd_track_record>& tracks);

// Genre list ("SACD_IGL", two sectors): table and index of each track.
void sacd_parse_genres(const uint8_t* two_sectors, std::vector<sacd_track_record>& tracks);
