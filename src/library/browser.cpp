#include "library/browser.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/display.hpp"
#include "console/settings.hpp"
#include "core/player_state.hpp"

file_list_t file_list;
std::string current_dir = "/";
std::string selected_file;

namespace {

// Compared byte for byte with the end of the name: only the all-lower and
// all-upper forms count, and radio stations only in lower case.
constexpr const char* playable_suffixes[] = {
    ".wav", ".WAV", ".aiff", ".AIFF", ".ogg", ".OGG", ".mp3", ".MP3", ".flac",
    ".FLAC", ".ape", ".APE", ".m4a", ".M4A", ".mp4", ".MP4", ".aac", ".AAC",
    ".dff", ".DFF", ".dsf", ".DSF", ".iso", ".ISO", ".wv", ".WV", ".rad",
};

bool ends_with(const char* name, const char* suffix)
{
    const size_t n = std::strlen(name);
    const size_t s = std::strlen(suffix);
    return n >= s && std::memcmp(name + n - s, suffix, s) == 0;
}

bool is_directory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Byte order: std::string compares as unsigned bytes over the common length,
// the shorter name first.
void sort_bytewise(std::vector<std::string>& names)
{
    std::sort(names.begin(), names.end());
}

void print_entry(size_t index, const std::string& name, const char* colour, const char* reset)
{
    if (name == "..")
        std::printf("%zu    ..\n", index);
    else
        std::printf("%s%zu    %s%s%s%s\n", colour, index, file_list.listed_path.c_str(), file_list.is_root ? "" : "/",
                    name.c_str(), reset);
    std::fflush(stdout);
}

}  // namespace

bool is_playable_name(const char* name)
{
    for (const char* suffix : playable_suffixes)
        if (ends_with(name, suffix))
            return true;
    return false;
}

bool is_cue_name(const char* name)
{
    return ends_with(name, ".cue") || ends_with(name, ".CUE");
}

std::string join_path(const std::string& dir, const std::string& name)
{
    return dir.size() == 1 ? dir + name : dir + "/" + name;
}

void list_directory(const char* path)
{
    file_list.listed_path = path;
    file_list.is_root = file_list.listed_path.size() == 1;
    file_list.entries.clear();
    file_list.directory_count = 0;
    file_list.file_count = 0;

    DIR* dir = ::opendir(path);
    if (!dir) {
        std::fprintf(stderr, "Can't read %s\n", path);
        return;
    }
    std::vector<std::string> directories, files, cues;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (is_directory(join_path(path, name)))
            directories.emplace_back(name);
        else if (is_playable_name(name))
            files.emplace_back(name);
        else if (is_cue_name(name))
            cues.emplace_back(name);
    }
    ::closedir(dir);

    sort_bytewise(directories);
    sort_bytewise(files);
    sort_bytewise(cues);
    if (!file_list.is_root)
        directories.insert(directories.begin(), "..");
    file_list.directory_count = directories.size();
    file_list.file_count = files.size();
    auto& entries = file_list.entries;
    entries = std::move(directories);
    entries.insert(entries.end(), files.begin(), files.end());
    entries.insert(entries.end(), cues.begin(), cues.end());
    show_list_page();
}

unsigned page_length()
{
    return settings.lines_per_page < 1 ? 1u : unsigned(settings.lines_per_page);
}

unsigned page_up(unsigned top, unsigned length)
{
    return top > length ? top - length : 0;
}

unsigned page_down(unsigned top, unsigned length, size_t count)
{
    // 64-bit sum: a stale top near 2^32 from the settings file must not wrap
    // back to the first page.
    const uint64_t next = uint64_t(top) + length;
    if (next < count)
        return unsigned(next);
    return count > length ? unsigned(count - length) : 0;
}

void show_list_page()
{
    const auto& entries = file_list.entries;
    const size_t top = settings.page_top[settings.dir_depth];
    if (top >= entries.size())
        return;
    std::printf("\n");
    const size_t end = std::min<size_t>(entries.size(), top + page_length());
    const size_t files_end = file_list.directory_count + file_list.file_count;
    for (size_t i = top; i < end; ++i) {
        if (i < file_list.directory_count)
            print_entry(i, entries[i], "", "");
        else
            print_entry(i, entries[i], i < files_end ? colour_file : colour_cue, colour_reset);
    }
    std::fflush(stdout);
}

void build_playlist()
{
    // Only whole paths go into the list: one that does not fit a slot is left
    // out rather than cut into the name of some other file.
    std::vector<std::string> paths;
    int chosen = -1;
    const size_t first = file_list.directory_count;
    const size_t last = std::min(file_list.entries.size(), first + file_list.file_count);
    for (size_t i = first; i < last; ++i) {
        std::string path = join_path(current_dir, file_list.entries[i]);
        if (path.size() >= size_t(path_capacity))
            continue;
        if (path == selected_file)
            chosen = int(paths.size());
        paths.push_back(std::move(path));
    }
    // At most playlist_capacity entries; when the chosen file lies beyond the
    // first ones, the list starts at it so that it is always in the list.
    const size_t start = chosen >= playlist_capacity ? size_t(chosen) : 0;
    const size_t count = std::min(paths.size() - std::min(start, paths.size()), size_t(playlist_capacity));
    for (size_t i = 0; i < count; ++i)
        std::memcpy(player.playlist[i], paths[start + i].c_str(), paths[start + i].size() + 1);
    player.playlist_count = int32_t(count);
    player.playlist_index = chosen >= 0 ? int32_t(size_t(chosen) - start) : 0;
}
