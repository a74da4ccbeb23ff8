#pragma once
// The words that apply while nothing plays: settings, paging and the choice of
// an entry.
#include <string>

// One word of the set that applies while nothing plays: settings, paging
// and the choice of a listing entry by number ("N", "N.T"). Any other word is
// refused with "Unknown command: <word> (h for help)" and changes nothing.
void run_settings_command(const std::string& word);

// "N" or "N.T": enters a directory, goes up, preloads a cue sheet or starts
// playback of a file (at cue track T of the sheet loaded last).
void choose_entry(const std::string& word);

// The part of choose_entry before playback starts: changes directory, loads a
// cue sheet, or fills selected_file (and the cue start's seek target).
// True when a file was selected.
bool select_entry(const std::string& word);
