// Choosing listing entries: directories up and down, cue sheets, files at a
// track, paging memory.
#include <gtest/gtest.h>

#include <string>

#include "console/display.hpp"
#include "console/page_memory.hpp"
#include "core/settings.hpp"
#include "console/settings_commands.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "library/browser.hpp"
#include "library/cue_sheet.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

// A listing of dir at depth 1, colours off; returns what it printed.
std::string browse(const std::string& dir)
{
    set_colour_roles(false);
    settings.dir_depth = 1;
    settings.page_top[1] = 0;
    forget_deep_page_levels();
    current_dir = dir;
    testing::internal::CaptureStdout();
    list_directory(dir.c_str());
    return testing::internal::GetCapturedStdout();
}

bool select_quietly(const std::string& word)
{
    selected_file.clear();
    testing::internal::CaptureStdout();
    const bool chosen = select_entry(word);
    testing::internal::GetCapturedStdout();
    return chosen;
}

}  // namespace

// Entry 3 is album.cue. Choosing a cue sheet returns false and chooses no file, but it loads the
// sheet's three track starts. Later words of the form entry.track use those starts to turn a track
// number into a seek target.
TEST(EntryChoice, CuePreloadThenFileAtTrack)
{
    temp_dir tree;
    const std::string music = tree / "music";
    make_dirs(music + "/sub");
    write_file(music + "/a.flac", std::string("x"));
    write_file(music + "/album.cue",
               "TITLE \"A\"\nTITLE \"1\"\nINDEX 01 00:00:00\nTITLE \"2\"\nINDEX 01 01:02:74\nTITLE \"3\"\nINDEX 01 10:00:00\n");
    // The entries go directories first, then playable files, then cue sheets. The empty file_list
    // index 0 is "..", so a.flac is 2 and album.cue is 3.
    browse(music);
    ASSERT_EQ(file_list.entries, (std::vector<std::string>{"..", "sub", "a.flac", "album.cue"}));

    EXPECT_FALSE(select_quietly("3"));
    ASSERT_EQ(cue_sheet.cue_track_starts.size(), 3u);

    // Each row picks entry 2 (a.flac) at some track and gives the seek target expected; -1 means
    // the target must stay as reset.
    struct row {
        const char* word;
        position_t want_target;
    };
    const row rows[] = {
        {"2.2", (62 * 75 + 74) * ticks_per_cue_frame},  // exact to the cue frame: 62.9867 s
        {"2.3", 600 * ticks_per_second},
        {"2.1", 0},
        {"2.4", -1},   // no such track: target untouched
        {"2.0", -1},
        {"2", -1},
    };
    // For every row, including tracks that do not exist, a.flac is still chosen; only the seek
    // target depends on the track.
    for (const row& r : rows) {
        // Reset before each row so that a -1 row proves the word left the target alone and not
        // that an earlier row set it.
        player.requests.seek_target = -1;
        EXPECT_TRUE(select_quietly(r.word)) << r.word;
        EXPECT_EQ(selected_file, music + "/a.flac") << r.word;
        EXPECT_EQ(player.requests.seek_target, r.want_target) << r.word;
    }
    // Left at -1 so no pending seek carries into the tests that follow.
    player.requests.seek_target = -1;
}

TEST(EntryChoice, DirectoriesUpAndDown)
{
    temp_dir tree;
    const std::string music = tree / "music";
    make_dirs(music + "/sub");
    browse(music);
    // Entry 1 is sub. Entering it returns false, adds one to dir_depth and relists; the empty sub
    // lists only "..".
    EXPECT_FALSE(select_quietly("1"));
    EXPECT_EQ(current_dir, music + "/sub");
    EXPECT_EQ(settings.dir_depth, 2);
    EXPECT_EQ(file_list.entries, (std::vector<std::string>{".."}));
    EXPECT_FALSE(select_quietly("0"));
    EXPECT_EQ(current_dir, music);
    EXPECT_EQ(settings.dir_depth, 1);
    // With only ".." and "sub" listed, entry 2 is past the end: nothing changes.
    EXPECT_FALSE(select_quietly("2"));  // out of range
    EXPECT_EQ(current_dir, music);
}

TEST(EntryChoice, PagesAreRememberedBeyondTheRecordsTwentyLevels)
{
    temp_dir tree;
    const std::string dir = tree / "d";
    make_dirs(dir + "/e/f");
    browse(dir);
    // This pretends the browser already sits at the deepest level the record holds, showing page 1
    // there, so entering e goes one level past it.
    settings.dir_depth = max_dir_depth;
    settings.page_top[max_dir_depth] = 1;
    EXPECT_FALSE(select_quietly("1"));  // into e: one level past the record
    EXPECT_EQ(current_dir, dir + "/e");
    // A level past the record gets its own page top, which starts at 0 rather than reusing the
    // record's slot.
    EXPECT_EQ(current_page_top(), 0u);
    current_page_top() = 1;
    EXPECT_FALSE(select_quietly("1"));  // into f: starts at its first page
    EXPECT_EQ(current_page_top(), 0u);
    // Stored, the record holds the deepest twenty levels: f last, e before it.
    const settings_t stored = settings_as_stored(settings);
    EXPECT_EQ(stored.dir_depth, max_dir_depth);
    EXPECT_EQ(stored.page_top[max_dir_depth], 0u);
    EXPECT_EQ(stored.page_top[max_dir_depth - 1], 1u);
    EXPECT_EQ(stored.page_top[max_dir_depth - 2], 1u);
    EXPECT_EQ(settings.page_top[max_dir_depth], 1u) << "the live record is not shifted";
    EXPECT_FALSE(select_quietly("0"));  // back to e, at the page it had
    EXPECT_EQ(current_page_top(), 1u);
    EXPECT_FALSE(select_quietly("0"));  // back to d, in the record again
    EXPECT_EQ(current_dir, dir);
    EXPECT_EQ(settings.dir_depth, max_dir_depth);
    // Back at d the depth is inside the record again, so current_page_top refers to the record
    // slot itself, which still holds d's page 1.
    EXPECT_EQ(&current_page_top(), &settings.page_top[max_dir_depth]);
    EXPECT_EQ(current_page_top(), 1u);
    // Once inside the record, the stored form is no longer shifted.
    EXPECT_EQ(settings_as_stored(settings).page_top[max_dir_depth - 1], settings.page_top[max_dir_depth - 1]);
    EXPECT_FALSE(select_quietly("0"));
    EXPECT_EQ(settings.dir_depth, max_dir_depth - 1);
}

TEST(EntryChoice, PathTooLongForThePlayerIsNotChosen)
{
    temp_dir tree;
    std::string dir = tree.path();
    // Adds 101-byte components until the path passes 520 bytes, so the file's full path exceeds
    // the 511-byte limit the player reports.
    while (dir.size() < 520)
        dir += "/" + std::string(100, 'd');
    make_dirs(dir);
    write_file(dir + "/x.flac", std::string("x"));
    // Shown whole, even though it cannot be played.
    EXPECT_EQ(browse(dir), "\n0    ..\n1    " + dir + "/x.flac\n");
    ASSERT_EQ(file_list.entries, (std::vector<std::string>{"..", "x.flac"}));
    // The refusal goes to standard error, while select_quietly discards standard output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(select_quietly("1"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot play " + dir + "/x.flac: the path is longer than 511 bytes\n");
    EXPECT_TRUE(selected_file.empty());
}

TEST(EntryChoice, ChoosingAFileClearsAPendingSeek)
{
    temp_dir tree;
    const std::string music = tree / "music";
    make_dirs(music);
    write_file(music + "/a.flac", std::string("x"));
    browse(music);
    // A seek left pending from the previous file must not apply to the newly chosen one, so
    // choosing clears it to -1.
    player.requests.seek_target = 5 * ticks_per_second;  // typed while the last file drained
    EXPECT_TRUE(select_quietly("1"));
    EXPECT_EQ(player.requests.seek_target, -1);
}
