#pragma once
// "./config.dat": the settings record as 144 bytes of little-endian words
// (136 from builds before fast start, 140 from builds before the settle
// time, read with the fields they lack at their defaults).
#include <cstdint>

#include "core/settings.hpp"

// Reads "./config.dat" field by field (a short file keeps the defaults of the
// fields it lacks), normalises it and sets the colour roles.
void load_settings();

// Rewrites "./config.dat" whole; failures are silent.
void save_settings();

// The same two on explicit bytes, for the file code and its tests.
void settings_from_bytes(settings_t& s, const uint8_t* bytes, int size);
void settings_to_bytes(const settings_t& s, uint8_t out[settings_file_size]);
void normalise_settings(settings_t& s);
