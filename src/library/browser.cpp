// The directory being browsed, its pages and the play list.
#include "library/browser.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/owned_fd.hpp"
#include "core/player_state.hpp"

file_list_t file_list;
std::string current_dir = "/";
std::string selected_file;

namespace {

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

}  // namespace

std::string join_path(const std::string& dir, const std::string& name)
{
    return dir.size() == 1 ? dir + name : dir + "/" + name;
}

bool read_listing(const char* path)
{
    const owned_dir dir(::opendir(path));
    if (!dir)
        return false;
    std::vector<std::string> directories, files, cues;
    while (const dirent* entry = ::readdir(dir.get())) {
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

    sort_bytewise(directories);
    sort_bytewise(files);
    sort_bytewise(cues);
    file_list_t list;
    list.listed_path = path;
    list.is_root = list.listed_path.size() == 1;
    if (!list.is_root)
        directories.insert(directories.begin(), "..");
    list.directory_count = directories.size();
    list.file_count = files.size();
    list.entries = std::move(directories);
    list.entries.insert(list.entries.end(), files.begin(), files.end());
    list.entries.insert(list.entries.end(), cues.begin(), cues.end());
    file_list = std::move(list);
    return true;
}

unsigned page_length(int lines_per_page)
{
    return lines_per_page < 1 ? 1u : unsigned(lines_per_page);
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
    // The last page shows already: it stays. Only a top past the end (left
    // by a longer listing) comes back, to the last full page.
    if (top < count)
        return top;
    return count > length ? unsigned(count - length) : 0;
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
        std::memcpy(player.queue.entries[i], paths[start + i].c_str(), paths[start + i].size() + 1);
    player.queue.count = int32_t(count);
    player.queue.index = chosen >= 0 ? int32_t(size_t(chosen) - start) : 0;
}
