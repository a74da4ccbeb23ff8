#pragma once
// The one loaded cue sheet and the parser of ".cue" text (CDRWIN syntax):
// album performer, title and date, and per track its name and the start of
// its INDEX 01 (mm:ss:ff, 75 frames to the second).
#include <cstdint>
#include <string>
#include <vector>

#include "core/cue_table.hpp"

// The sheet the console shows and jumps by.
extern cue_sheet_t cue_sheet;

// A cue line cut into its keyword and up to three arguments.
struct cue_line_t {
    std::string keyword;
    std::vector<std::string> args;
};

// A ".cue" file into the loaded sheet: its track rows replace the old ones;
// album strings the file does not name are kept. A file the reader refuses
// (cue_reader.hpp) leaves no rows; the reason is returned, else empty.
std::string parse_cue_sheet(const char* path);
// The same for sheet text carried in a tag (a WavPack "cuesheet").
void parse_cue_text(const std::string& text);
// Empties the track rows and lines (album strings stay).
void cue_clear();

// INDEX mm:ss:ff in cue frames (75 to the second, the CD frame of the Red Book).
int64_t cue_time_to_frames(const char* text);
cue_line_t split_cue_line(const std::string& line);

// Number (from 1) of the track under `elapsed_ms`, or 1000 for none: before
// the first start, exactly on a start, or an empty table. 1000 +- 1 never
// names a track, so relative jumps from there do nothing.
int current_cue_track(const std::vector<int64_t>& starts, uint32_t elapsed_ms);
