#include "library/cue_sheet.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "console/display.hpp"
#include "core/player_state.hpp"
#include "library/cue_reader.hpp"

cue_sheet_t cue_sheet;
char embedded_cue_text[embedded_cue_capacity];

namespace {

// Parser state that lives for one sheet.
struct cue_parse_state {
    std::string pending_name;
    bool album_performer_seen = false;
    bool album_title_seen = false;
};

int32_t saturate_int32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// strtol, with the result held to a range where the time arithmetic below
// cannot overflow.
int64_t read_number(const char* text)
{
    const long v = std::strtol(text, nullptr, 10);
    constexpr long bound = 1L << 40;
    return v > bound ? bound : v < -bound ? -bound : v;
}

// Blanks are spaces only; a line of nothing but blanks keeps one.
std::string trim_blanks(const std::string& s)
{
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
        cue_sheet.track_times.push_back(colon == std::string::npos ? time : time.substr(0, colon));
        cue_sheet.cue_track_starts.push_back(cue_time_to_ms(time.c_str()));
        name.clear();
    } else if (line.keyword == "REM" && arg1 == "DATE" && line.args.size() >= 2) {
        cue_sheet.date = line.args[1];
    }
}

void interpret_lines()
{
    cue_parse_state state;
    for (const std::string& text : cue_sheet.lines)
        interpret_line(split_cue_line(text), state);
    if (!cue_sheet.lines.empty())
        show_cue_info();
}

}  // namespace

void cue_clear()
{
    cue_sheet.lines.clear();
    cue_sheet.track_names.clear();
    cue_sheet.track_times.clear();
    cue_sheet.cue_track_starts.clear();
}

void parse_cue_sheet(const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        parse_embedded_cue_sheet();
        return;
    }
    cue_clear();
    cue_sheet.lines = read_cue_lines(path);
    interpret_lines();
}

void parse_embedded_cue_sheet()
{
    cue_clear();
    cue_sheet.lines = split_embedded_cue_text(embedded_cue_text, embedded_cue_capacity);
    interpret_lines();
}

void cue_set_album(const char* performer, const char* title, const char* date)
{
    cue_clear();
    cue_sheet.performer = performer ? performer : "";
    cue_sheet.title = title ? title : "";
    cue_sheet.date = date ? date : "";
}

void cue_add_track(const char* name, int start_seconds)
{
    char text[32];
    format_track_length(start_seconds, text, sizeof text);
    cue_sheet.track_names.emplace_back(name ? name : "");
    cue_sheet.track_times.emplace_back(text);
    cue_sheet.cue_track_starts.push_back(saturate_int32(int64_t(start_seconds) * 1000));
}

// mm:ss:ff with 75 frames to the second (the CD frame of the Red Book).
int cue_time_to_ms(const char* text)
{
    const int64_t minutes = read_number(text);
    int64_t seconds = 0;
    int64_t frames = 0;
    if (const char* first = std::strchr(text, ':')) {
        seconds = read_number(first + 1);
        if (const char* second = std::strchr(first + 1, ':')) {
            char two[3] = {};
            std::strncpy(two, second + 1, 2);
            frames = read_number(two);
        }
    }
    return saturate_int32(minutes * 60000 + seconds * 1000 + frames * 1000 / 75);
}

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
