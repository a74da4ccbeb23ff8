#pragma once
// The track table of the file or album being played: from a ".cue" sheet,
// from a WavPack file's embedded sheet, or from a DSD source's own tracks.
#include <cstdint>
#include <string>
#include <vector>

// Album strings survive a new sheet that lacks them; the track rows (names,
// times, starts) are always replaced together.
struct cue_sheet_t {
    std::string performer;
    std::string title;
    std::string date;
    std::vector<std::string> lines;
    std::vector<std::string> track_names;
    std::vector<std::string> track_times;
    std::vector<int64_t> cue_track_starts;  // cue frames (1/75 s) from the start of the file
};

// A reader's own track list, built row by row: the album first (which empties
// the rows), then each track with its start (to the nearest cue frame).
void cue_set_album(cue_sheet_t& sheet, const char* performer, const char* title, const char* date);
void cue_add_track(cue_sheet_t& sheet, const char* name, double start_seconds);
