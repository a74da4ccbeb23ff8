#pragma once

// The six colour roles: ANSI sequences while colours are on, empty while off.
extern const char* colour_file;
extern const char* colour_cue;
extern const char* colour_text;
extern const char* colour_info;
extern const char* colour_hint;
extern const char* colour_reset;

void set_colour_roles(bool on);

void show_file_info();
void show_time();
void show_cue_info();
void show_short_help();
void show_help();
// The lines printed after the output width line by select_playback_routine.
void show_settings_view();
