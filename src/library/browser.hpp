#pragma once
#include <string>
#include <vector>

// The listing of the directory being browsed.
struct file_list_t {
    std::vector<std::string> entries;  // "..", directories, playable files, cue sheets
    char listed_path[512]{};
    bool is_root = false;
};

extern file_list_t file_list;
extern std::string current_dir;    // "/" at start; never ends in "/" except the root
extern std::string selected_file;  // full path chosen by the last number command

bool is_playable_name(const char* name);
bool is_cue_name(const char* name);
void list_directory(const char* path);
void show_list_page();
void build_playlist();
