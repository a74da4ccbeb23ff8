// The loaded cue sheet: parsed from a ".cue" file or a WavPack tag, and its
// tracks' places.
#include "library/cue_sheet.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/number_text.hpp"
#include "library/cue_reader.hpp"

cue_sheet_t cue_sheet;

namespace {

// Parser state that lives for one sheet.
struct cue_parse_state {
    // Track name gathered from the PERFORMER and TITLE lines that follow the album ones; the next
    // INDEX 01 takes it as its row and empties it.
    std::string pending_name;
    // The first PERFORMER and the first TITLE of a sheet are the album's; every later one belongs
    // to the track being built.
    bool album_performer_seen = false;
    bool album_title_seen = false;
};

// Blanks are spaces only; a line of nothing but blanks keeps one.
std::string trim_blanks(const std::string& s)
{
    // Example: "  A B  " gives "A B", "   " gives " ", and "" stays empty.
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return s.empty() ? s : std::string(" ");
    const size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

void interpret_line(const cue_line_t& line, cue_parse_state& state)
{
    if (line.args.empty())
        return;
    const std::string& arg1 = line.args[0];
    std::string& name = state.pending_name;
    if (line.keyword == "PERFORMER") {
        if (!state.album_performer_seen) {
            cue_sheet.performer = arg1;
            state.album_performer_seen = true;
        } else if (arg1 != cue_sheet.performer) {
            name = name.empty() ? arg1 : arg1 + " - " + name;
        }
    } else if (line.keyword == "TITLE") {
        if (!state.album_title_seen) {
            cue_sheet.title = arg1;
            state.album_title_seen = true;
        } else {
            name = name.empty() ? arg1 : name + " - " + arg1;
        }
    } else if (line.keyword == "INDEX" && arg1 == "01" && line.args.size() >= 2) {
        const std::string& time = line.args[1];
        const size_t colon = time.rfind(':');
        cue_sheet.track_names.push_back(name);
        // The shown time drops the frames: "03:25:40" is kept as "03:25", while the stored start
        // is 15415 frames.
        cue_sheet.track_times.push_back(colon == std::string::npos ? time : time.substr(0, colon));
        cue_sheet.cue_track_starts.push_back(cue_time_to_frames(time.c_str()));
        name.clear();
    } else if (line.keyword == "REM" && arg1 == "DATE" && line.args.size() >= 2) {
        cue_sheet.date = line.args[1];
    }
}

void interpret_lines()
{
    // A fresh state for each sheet, so the album performer and title are taken again from each new
    // sheet.
    cue_parse_state state;
    for (const std::string& text : cue_sheet.lines)
        interpret_line(split_cue_line(text), state);
}

}  // namespace

void cue_clear()
{
    cue_sheet.lines.clear();
    cue_sheet.track_names.clear();
    cue_sheet.track_times.clear();
    cue_sheet.cue_track_starts.clear();
}

std::string parse_cue_sheet(const char* path)
{
    cue_clear();
    std::string refusal;
    cue_sheet.lines = read_cue_lines(path, &refusal);
    interpret_lines();
    return refusal;
}

void parse_cue_text(const std::string& text)
{
    cue_clear();
    cue_sheet.lines = split_embedded_cue_text(text.data(), text.size());
    interpret_lines();
}

// Only two characters of the frames field are read. Example: "03:25:40" gives (3 * 60 + 25) * 75 +
// 40 = 15415.
int64_t cue_time_to_frames(const char* text)
{
    const int64_t minutes = leading_number(text);
    int64_t seconds = 0;
    int64_t frames = 0;
    if (const char* first = std::strchr(text, ':')) {
        seconds = leading_number(first + 1);
        if (const char* second = std::strchr(first + 1, ':')) {
            char two[3] = {};
            std::strncpy(two, second + 1, 2);
            frames = leading_number(two);
        }
    }
    return (minutes * 60 + seconds) * 75 + frames;
}

// Example: "INDEX 01 03:25:40" gives keyword INDEX and arguments "01" and "03:25:40"; an unquoted
// third argument keeps the rest of the line with its blanks, as in "REM COMMENT some text".
cue_line_t split_cue_line(const std::string& line)
{
    cue_line_t result;
    if (line.empty())
        return result;
    std::string rest = trim_blanks(line);
    // A keyword with nothing after it stays in the text and so is also its
    // own first argument.
    if (const size_t blank = rest.find(' '); blank == std::string::npos) {
        result.keyword = rest;
    } else {
        result.keyword = rest.substr(0, blank);
        rest.erase(0, blank + 1);
    }
    rest = trim_blanks(rest);

    if (!rest.empty() && rest[0] == '"') {
        rest.erase(0, 1);
        if (const size_t quote = rest.find('"'); quote != std::string::npos) {
            result.args.push_back(rest.substr(0, quote));
            rest.erase(0, quote);
        }
    }
    const size_t blank = rest.find(' ');
    if (blank == std::string::npos) {
        result.args.push_back(rest);
        return result;
    }
    result.args.push_back(rest.substr(0, blank));
    rest = trim_blanks(rest.substr(blank + 1));
    if (rest.empty())
        return result;
    if (rest[0] == '"') {
        if (const size_t quote = rest.find('"', 1); quote != std::string::npos)
            result.args.push_back(rest.substr(1, quote - 1));
    } else {
        result.args.push_back(rest);
    }
    return result;
}

// Milliseconds times 75 and frames times 1000 both count 1/75000 s. With starts {0, 15415}, 100000
// ms is 7500000 ticks, inside the first track, so 1; 210000 ms is past 15415000, so 2.
int current_cue_track(const std::vector<int64_t>& starts, uint32_t elapsed_ms)
{
    // In ticks, where milliseconds and cue frames are both whole.
    const int64_t a = int64_t(elapsed_ms) * 75;
    const auto start = [&](size_t i) { return starts[i] * 1000; };
    const size_t n = starts.size();
    // Comparisons are strict, so a time exactly on a start matches no track and falls through to
    // 1000.
    for (size_t i = 1; i < n; ++i)
        if (start(i - 1) < a && a < start(i))
            return int(i);
    if (n >= 1 && a > start(n - 1))
        return int(n);
    return 1000;
}
