// Not built yet.
#include "library/browser.hpp"

#include <cstdio>

file_list_t file_list;
std::string current_dir = "/";
std::string selected_file;

bool is_playable_name(const char*) { return false; }
bool is_cue_name(const char*) { return false; }
void list_directory(const char*) { std::fprintf(stderr, "directory listing is not built yet\n"); }
void show_list_page() {}
void build_playlist() {}
