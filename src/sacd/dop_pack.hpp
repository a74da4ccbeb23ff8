#pragma once
#include <cstdint>

// DSD over PCM (DoP 1.1): per stereo byte group L0 R0 L1 R1 two 32-bit
// little-endian words, marker << 24 | earlier byte << 16 | later byte << 8.
// The marker alternates 0x05 / 0xFA word pair by word pair; `marker` carries
// the next one from call to call. Returns the bytes written (n / 4 x 8).
int pack_dop(const uint8_t* dsd, int n, uint8_t* out, uint8_t& marker);
