#include "core/cue_table.hpp"

#include "core/number_text.hpp"
#include "core/player_state.hpp"

void cue_set_album(cue_sheet_t& sheet, const char* performer, const char* title, const char* date)
{
    sheet = cue_sheet_t{};
    sheet.performer = performer ? performer : "";
    sheet.title = title ? title : "";
    sheet.date = date ? date : "";
}

void cue_add_track(cue_sheet_t& sheet, const char* name, int start_seconds)
{
    char text[32];
    format_track_length(start_seconds, text, sizeof text);
    sheet.track_names.emplace_back(name ? name : "");
    sheet.track_times.emplace_back(text);
    sheet.cue_track_starts.push_back(saturate_int32(int64_t(start_seconds) * 1000));
}
