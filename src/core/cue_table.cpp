// A reader's own track list built into the cue table.
#include "core/cue_table.hpp"

#include <cmath>

#include "core/number_text.hpp"
#include "core/player_state.hpp"

void cue_set_album(cue_sheet_t& sheet, const char* performer, const char* title, const char* date)
{
    // Resets the whole sheet, text lines and track rows included; a null string becomes empty.
    sheet = cue_sheet_t{};
    sheet.performer = performer ? performer : "";
    sheet.title = title ? title : "";
    sheet.date = date ? date : "";
}

void cue_add_track(cue_sheet_t& sheet, const char* name, double start_seconds)
{
    // Rounds to the nearest 1/75 s: 12.34 s is 925.5 + 0.5, so 926 frames. Negative or NaN starts
    // give 0, as do values too large for int64.
    const double frames = start_seconds > 0 ? std::floor(start_seconds * 75 + 0.5) : 0.0;
    const int64_t start = frames < 9e15 ? int64_t(frames) : 0;
    char text[32];
    format_track_length(saturate_int32(start / 75), text, sizeof text);
    sheet.track_names.emplace_back(name ? name : "");
    sheet.track_times.emplace_back(text);
    sheet.cue_track_starts.push_back(start);
}
