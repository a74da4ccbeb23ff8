// Not built yet: the cue sheet stays empty.
#include "library/cue_sheet.hpp"

cue_sheet_t cue_sheet;
char embedded_cue_text[embedded_cue_capacity];

void parse_cue_sheet(const char*) {}
void parse_embedded_cue_sheet() {}
void cue_clear()
{
    cue_sheet.lines.clear();
    cue_sheet.track_names.clear();
    cue_sheet.track_times.clear();
    cue_sheet.cue_track_starts.clear();
}
void cue_set_album(const char*, const char*, const char*) {}
void cue_add_track(const char*, int) {}
int cue_time_to_ms(const char*) { return 0; }
cue_line_t split_cue_line(const std::string&) { return {}; }
