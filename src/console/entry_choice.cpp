// Choosing an entry of the listing by number: a directory to enter, a cue
// sheet to preload, or a file (at a cue track) to play.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "console/command_words.hpp"
#include "console/console_plan.hpp"
#include "console/display.hpp"
#include "console/page_memory.hpp"
#include "console/printable_text.hpp"
#include "console/settings_commands.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "core/settings.hpp"
#include "library/browser.hpp"
#include "library/cue_sheet.hpp"

namespace {

bool is_directory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/music" becomes "/", "/music/live" becomes "/music"; the depth follows
// only when a directory level was really left. A parent that cannot be read
// is reported and the listing stays where it was.
void go_up()
{
    std::string parent = current_dir;
    const size_t slash = parent.rfind('/');
    const bool level_left = slash != std::string::npos && slash != 0;
    if (slash == 0)
        parent.erase(1);
    else if (level_left)
        parent.erase(slash);
    if (!read_directory(parent.c_str()))
        return;
    current_dir = parent;
    if (level_left)
        leave_page_level();
    show_list_page();
}

void enter_directory(const std::string& name)
{
    const std::string path = join_path(current_dir, name);
    if (!read_directory(path.c_str()))
        return;
    current_dir = path;
    enter_page_level();
    show_list_page();
}

void start_selected_file()
{
    std::memcpy(player.queue.current_path, selected_file.c_str(), selected_file.size() + 1);
    build_playlist();
    start_clock_for_file();
    start_loading_current();
}

}  // namespace

bool select_entry(const std::string& word)
{
    const entry_word_t choice = parse_entry_word(word);
    if (!choice.valid || choice.entry >= file_list.entries.size())
        return false;
    const std::string name = file_list.entries[choice.entry];  // the listing may be rebuilt below
    const std::string path = join_path(current_dir, name);
    if (is_directory(path)) {
        if (name == "..")
            go_up();
        else
            enter_directory(name);
    } else if (is_playable_name(name.c_str())) {
        // A path that does not fit current_path is not played at all rather
        // than cut into the name of another file.
        if (path.size() >= sizeof player.queue.current_path) {
            std::fprintf(stderr, "Cannot play %s: the path is longer than %zu bytes\n", printable(path).c_str(),
                         sizeof player.queue.current_path - 1);
            return false;
        }
        selected_file = path;
        // A new choice starts clean: a seek typed while the last file was
        // draining must not carry over into this one.
        player.requests.seek_target = -1;
        const auto& starts = cue_sheet.cue_track_starts;
        if (choice.track >= 1 && size_t(choice.track) <= starts.size())
            player.requests.seek_target = starts[size_t(choice.track) - 1] * ticks_per_cue_frame;
    } else if (is_cue_name(name.c_str())) {
        if (const std::string refusal = parse_cue_sheet(path.c_str()); !refusal.empty())
            std::fprintf(stderr, "Cannot load %s: %s\n", printable(path).c_str(), refusal.c_str());
        else if (!cue_sheet.lines.empty())
            show_cue_info();
    }
    return !selected_file.empty();
}

void choose_entry(const std::string& word)
{
    if (select_entry(word))
        start_selected_file();
}
