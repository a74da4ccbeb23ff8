#pragma once
// Everything the console prints about the player: the colour roles, the
// listing, the file information, the time, the cue tracks, the device
// announcement, the help texts and the settings view.
#include <cstdint>

#include "core/device_geometry.hpp"

// The six colour roles: ANSI sequences while colours are on, empty while off.
extern const char* colour_file;
extern const char* colour_cue;
extern const char* colour_text;
extern const char* colour_info;
extern const char* colour_hint;
extern const char* colour_reset;

void set_colour_roles(bool on);

void show_file_info();
// "d" while playing: the device as installed, its delay and the underruns
// since the file started.
void show_device_status();
void show_time();
void show_cue_info();
void show_short_help();
void show_help();
// Under the first listing, for a listener new to the player: how to play,
// seek, pause and stop.
void show_first_hint();
// The lines printed after the output width line by show_output_settings.
void show_settings_view();
// The output width line ("32 bit output") and the settings view.
void show_output_settings();

// The announced buffer time: period time * buffer size / period size in
// unsigned 32-bit arithmetic.
uint32_t announced_buffer_time(const device_geometry& g);
// "ALSA period: ..." and "ALSA buffer: ...", ended by `line_ends` line ends.
void show_device_announcement(const device_geometry& g, int line_ends);

// Reads the directory into the listing, or says it cannot be read and leaves
// the listing as it was; false then.
bool read_directory(const char* path);
// read_directory, then the current page of the new listing.
bool list_directory(const char* path);
// Prints the page of the listing that starts at the current page top
// (console/page_memory.hpp).
void show_list_page();
