#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The one loaded cue sheet. Album strings survive a new sheet that lacks them;
// the track rows (names, times, starts) are always replaced together.
struct cue_sheet_t {
    std::string performer;
    std::string title;
    std::string date;
    std::vector<std::string> lines;
    std::vector<std::string> track_names;
    std::vector<std::string> track_times;
    std::vector<int32_t> cue_track_starts;  // milliseconds from the start of the file
};

extern cue_sheet_t cue_sheet;

// Text of the WavPack "cuesheet" tag, filled by the WavPack backend and read
// by parse_embedded_cue_sheet.
constexpr int embedded_cue_capacity = 32768;
extern char embedded_cue_text[embedded_cue_capacity];

// A cue line cut into its keyword and up to three arguments.
struct cue_line_t {
    std::string keyword;
    std::vector<std::string> args;
};

void parse_cue_sheet(const char* path);
void parse_embedded_cue_sheet();
void cue_clear();
void cue_set_album(const char* performer, const char* title, const char* date);
void cue_add_track(const char* name, int start_seconds);
int cue_time_to_ms(const char* text);
cue_line_t split_cue_line(const std::string& line);
