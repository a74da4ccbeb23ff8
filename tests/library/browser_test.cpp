// The browser: paging, paths and the play list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/player_state.hpp"
#include "library/browser.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

// Copies only the first `count` slots of the queue, so stale entries past the end never take part
// in a comparison.
std::vector<std::string> playlist_entries()
{
    std::vector<std::string> out;
    for (int i = 0; i < player.queue.count; ++i)
        out.emplace_back(player.queue.entries[i]);
    return out;
}

// Lays out the listing as the browser keeps it: directories, then playable files, then cue sheets
// in one vector. The two counts mark the group boundaries, and cues take whatever follows. For
// example, dirs {"..", "Live", "dir.flac"} and one file give directory_count 3 and file_count 1,
// with the first cue at index 4.
void set_listing(const std::vector<std::string>& dirs, const std::vector<std::string>& files,
                 const std::vector<std::string>& cues)
{
    file_list.entries = dirs;
    file_list.entries.insert(file_list.entries.end(), files.begin(), files.end());
    file_list.entries.insert(file_list.entries.end(), cues.begin(), cues.end());
    file_list.directory_count = dirs.size();
    file_list.file_count = files.size();
}

}  // namespace

// Each row gives `top` (first row shown), `length` (rows per page) and `count` (entries).
// page_down never goes past the start of the last full page: with count 14 and length 3, a top of
// 12 stays at 12. A stale top of 2^32-1 with count 5 and length 2 comes back as 3 instead of
// wrapping. page_up stops at 0.
TEST(Paging, PageUpAndDownAsTable)
{
    struct row {
        const char* name;
        bool down;
        unsigned top, length;
        size_t count;
        unsigned want;
    };
    const row rows[] = {
        {"down from 0", true, 0, 2, 5, 2},
        {"down from 2", true, 2, 2, 5, 4},
        {"down from the last page stays there", true, 4, 2, 5, 4},
        {"down from a short last page never goes back", true, 12, 3, 14, 12},
        {"down on a short listing shows the first page", true, 0, 100, 5, 0},
        {"down on an empty listing", true, 0, 1, 0, 0},
        {"down from a stale top near 2^32 does not wrap", true, 4294967295u, 2, 5, 3},
        {"down with a huge length stays", true, 3, 4294967295u, 5, 3},
        {"up from 4", false, 4, 2, 5, 2},
        {"up below 0 stops at 0", false, 1, 2, 5, 0},
        {"up from 0", false, 0, 2, 5, 0},
        {"up with a huge length", false, 10, 4294967295u, 5, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.down ? page_down(r.top, r.length, r.count) : page_up(r.top, r.length), r.want) << r.name;
}

// Stored page lengths of zero or below become 1, so paging always moves by at least one row;
// positive values pass through unchanged.
TEST(Paging, LengthIsAtLeastOne)
{
    for (const auto& [stored, used] : {std::pair{0, 1u}, {-7, 1u}, {1, 1u}, {40, 40u}})
        EXPECT_EQ(page_length(stored), used) << stored;
}

TEST(JoinPath, RootHasNoExtraSlash)
{
    EXPECT_EQ(join_path("/", "music"), "/music");
    EXPECT_EQ(join_path("/music", "a.flac"), "/music/a.flac");
}

// Only the file group enters the queue. "dir.flac" counts as a directory and "x.cue" as a cue, so
// neither is played. The queue keeps listing order, so "B.flac" precedes "a.flac", and index is
// the position of selected_file among the kept entries.
TEST(Playlist, HoldsThePlayableFilesInListOrder)
{
    current_dir = "/music";
    set_listing({"..", "Live", "dir.flac"}, {"B.flac", "a.flac", "c.wv"}, {"x.cue"});
    selected_file = "/music/a.flac";
    build_playlist();
    EXPECT_EQ(playlist_entries(), (std::vector<std::string>{"/music/B.flac", "/music/a.flac", "/music/c.wv"}));
    EXPECT_EQ(player.queue.index, 1);

    // At the root the path is "/root.mp3", not "//root.mp3".
    current_dir = "/";
    set_listing({"bin"}, {"root.mp3"}, {});
    selected_file = "/root.mp3";
    build_playlist();
    EXPECT_EQ(playlist_entries(), (std::vector<std::string>{"/root.mp3"}));
    EXPECT_EQ(player.queue.index, 0);
}

TEST(Playlist, PathsThatDoNotFitAreLeftOut)
{
    current_dir = "/d";
    // "/d/" and the name: 511 characters fit a 512-byte slot, 512 do not.
    const std::string fits = std::string(504, 'f') + ".wav";
    // 505 + 4 + 3 = 512 characters, one more than a slot holds. The selected index below is 2, not
    // 3, because it counts only the kept entries.
    const std::string too_long = std::string(505, 'g') + ".wav";
    set_listing({".."}, {"a.flac", fits, too_long, "z.flac"}, {});
    selected_file = "/d/z.flac";
    build_playlist();
    EXPECT_EQ(playlist_entries(), (std::vector<std::string>{"/d/a.flac", "/d/" + fits, "/d/z.flac"}));
    EXPECT_EQ(player.queue.index, 2);
}

// A queue of 300 entries that ends at t1499 can only run from t1200 to t1499. So when the
// selection lies past the first thousand, the list starts at the selected file; with t0010
// selected, it starts at the first file.
TEST(Playlist, AtMostAThousandEntries)
{
    current_dir = "/many";
    std::vector<std::string> files;
    for (int i = 0; i < 1500; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t%04d.flac", i);
        files.emplace_back(name);
    }
    set_listing({".."}, files, {});

    selected_file = "/many/t0010.flac";
    build_playlist();
    EXPECT_EQ(player.queue.count, playlist_capacity);
    EXPECT_EQ(player.queue.index, 10);
    EXPECT_STREQ(player.queue.entries[999], "/many/t0999.flac");

    // A file beyond the first thousand is still in its own list.
    selected_file = "/many/t1200.flac";
    build_playlist();
    EXPECT_EQ(player.queue.count, 300);
    EXPECT_STREQ(player.queue.entries[player.queue.index], "/many/t1200.flac");
    EXPECT_STREQ(player.queue.entries[player.queue.count - 1], "/many/t1499.flac");
}

// Directories come first, headed by ".." and sorted by byte value, so uppercase sorts before
// lowercase ("Alpha", "Live", "beta") and "Track10" before "Track2". Extensions match in any case
// (B.FLAC, radio.RAD), hidden files stay, and "notes.txt" and "song.wv.txt" are dropped.
// directory_count 5 includes "..". The 9 files are followed by the three cue sheets.
TEST(ReadListing, GroupsSortedByBytes)
{
    temp_dir dir;
    for (const char* d : {"Live", "beta", "Alpha", "dir.flac"})
        make_dirs(dir / d);
    for (const char* f : {"a.flac", "B.FLAC", "Track10.mp3", "Track2.mp3", ".hidden.ogg", "Track.Flac", "song.wv",
                          "song.wv.txt", "x.cue", "X.CUE", "x.Cue", "notes.txt", "radio.rad", "radio.RAD"})
        write_file(dir / f, std::string("x"));
    ASSERT_TRUE(read_listing(dir.path().c_str()));
    EXPECT_EQ(file_list.entries,
              (std::vector<std::string>{"..", "Alpha", "Live", "beta", "dir.flac", ".hidden.ogg", "B.FLAC",
                                        "Track.Flac", "Track10.mp3", "Track2.mp3", "a.flac", "radio.RAD",
                                        "radio.rad", "song.wv", "X.CUE", "x.Cue", "x.cue"}));
    EXPECT_EQ(file_list.directory_count, 5u);
    EXPECT_EQ(file_list.file_count, 9u);
    EXPECT_FALSE(file_list.is_root);
    EXPECT_EQ(file_list.listed_path, dir.path());
}

// The copy taken before the failed read lets each field be compared: a directory that cannot be
// read leaves the whole earlier listing in place.
TEST(ReadListing, UnreadableDirectoryKeepsTheListing)
{
    temp_dir dir;
    make_dirs(dir / "sub");
    ASSERT_TRUE(read_listing(dir.path().c_str()));
    const file_list_t before = file_list;
    EXPECT_FALSE(read_listing("/nonexistent/dir"));
    EXPECT_EQ(file_list.entries, before.entries);
    EXPECT_EQ(file_list.listed_path, before.listed_path);
    EXPECT_EQ(file_list.directory_count, before.directory_count);
}
