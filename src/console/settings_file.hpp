#pragma once
// "./config.dat": the settings record as 144 bytes of little-endian words
// (136 from builds before fast start, 140 from builds before the settle
// time, read with the fields they lack at their defaults).
#include <cstdint>
#include <string>

#include "core/settings.hpp"

// Reads "./config.dat" field by field (a short file keeps the defaults of the
// fields it lacks), normalises it and sets the colour roles. Only a regular
// file is read (core/stored_file.hpp); anything else leaves the defaults.
void load_settings();

// Replaces "./config.dat" whole, or leaves the old file as it was. A failure
// is said on standard error ("Settings not saved: <reason>"), once for a run
// of failed saves of either file.
void save_settings();

// "./path.txt": the last directory as bare text, saved like the settings.
// Text of remembered_directory_limit bytes or more names no directory.
constexpr size_t remembered_directory_limit = 4096;
void save_last_directory(const std::string& dir);
std::string remembered_directory_text();

// The same two on explicit bytes, for the file code and its tests.
void settings_from_bytes(settings_t& s, const uint8_t* bytes, int size);
void settings_to_bytes(const settings_t& s, uint8_t out[settings_file_size]);
void normalise_settings(settings_t& s);
