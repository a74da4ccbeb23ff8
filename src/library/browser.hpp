#pragma once
// The directory being browsed: its listing (directories, playable files and
// cue sheets, each group in byte order), the paging arithmetic and the play
// list built from it. Nothing here prints; the console shows the listing.
#include <cstddef>
#include <string>
#include <vector>

#include "core/file_kinds.hpp"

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

// Reads, groups and sorts the directory into file_list; false when it cannot
// be read, and file_list stays the listing it was, so the listener is never
// left in a directory with nothing to choose, not even "..".
bool read_listing(const char* path);
// Fills the play queue with the playable files of the listing and points
// its index at selected_file.
void build_playlist();

// Full path of an entry name under a directory: "/" between them unless the
// directory is one character long (the root).
std::string join_path(const std::string& dir, const std::string& name);

// Page length for a lines-per-page setting: at least 1.
unsigned page_length(int lines_per_page);
// New page_top values for page up and page down over a listing of `count`
// entries; neither ever wraps around.
unsigned page_up(unsigned top, unsigned length);
unsigned page_down(unsigned top, unsigned length, size_t count);
