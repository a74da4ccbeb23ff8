#pragma once
#include <string>
#include <vector>

// The listing of the directory being browsed.
struct file_list_t {
    std::vector<std::string> entries;  // "..", directories, playable files, cue sheets
    std::string listed_path;  // the path listed, whole: a deep one is shown as it is
    bool is_root = false;
    // Group sizes, so that a directory whose name looks playable (or a cue
    // sheet) is still shown and treated as what it is. ".." counts as a
    // directory.
    size_t directory_count = 0;
    size_t file_count = 0;
};

extern file_list_t file_list;
extern std::string current_dir;    // "/" at start; never ends in "/" except the root
extern std::string selected_file;  // full path chosen by the last number command

// Exact, case-sensitive suffix tests on a name or path.
bool is_playable_name(const char* name);
bool is_cue_name(const char* name);

// Reads, groups and sorts the directory, then shows its current page.
void list_directory(const char* path);
// Prints the page of the listing that starts at page_top[dir_depth].
void show_list_page();
// Fills the play list with the playable files of the listing and points
// playlist_index at selected_file.
void build_playlist();

// Full path of an entry name under a directory: "/" between them unless the
// directory is one character long (the root).
std::string join_path(const std::string& dir, const std::string& name);

// Page length used by the paging: lines_per_page, at least 1.
unsigned page_length();
// New page_top values for page up and page down over a listing of `count`
// entries; neither ever wraps around.
unsigned page_up(unsigned top, unsigned length);
unsigned page_down(unsigned top, unsigned length, size_t count);
