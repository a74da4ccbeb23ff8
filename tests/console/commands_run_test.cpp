// The console driven through the real binary: listings, paging, directory
// changes, settings commands and what they leave in the working directory.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/settings_file.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"
#include "support/transcode.hpp"

namespace {

// This is the last line of the start-up text; after_hint cuts everything up to and including it.
const char* const hint_line = "h - view list of commands\n";

// CRLF line ends, REM DATE and a track-level PERFORMER. The tree writes this text in CP1251 and in
// UTF-16LE, and both must display like cyrillic_shown.
const std::string cyrillic_sheet =
    "REM DATE 1987\r\nPERFORMER \"Кино\"\r\nTITLE \"Группа крови\"\r\n"
    "TRACK 01 AUDIO\r\n  TITLE \"Группа крови\"\r\n  INDEX 01 00:00:00\r\n"
    "TRACK 02 AUDIO\r\n  PERFORMER \"Гость\"\r\n  TITLE \"Закрой за мной дверь\"\r\n  INDEX 01 04:46:21\r\n";
// A track with its own performer shows as "performer - title". Times are the INDEX 01 minutes and
// seconds, with frames dropped: 04:46:21 shows as 04:46.
const std::string cyrillic_shown =
    "\nArtist: Кино   Album: Группа крови   Year: 1987\n"
    "01   00:00   Группа крови\n"
    "02   04:46   Гость - Закрой за мной дверь\n";

// A music tree under <root>/top/music with more entries than one short page.
struct music_tree {
    // root is declared first because members are initialised in declaration order, and top and
    // music are built from it.
    temp_dir root;
    std::string top = root / "top";
    std::string music = top + "/music";

    music_tree()
    {
        // dir.flac is a directory with an audio-like name; it must list among the directories.
        for (const char* d : {"Live/inner", "beta", "dir.flac"})
            make_dirs(music + "/" + d);
        // The .bak and .txt names must not be listed, while .hidden.ogg is. Contents are not
        // audio, so nothing here can actually play.
        for (const char* f : {"a.flac", "B.FLAC", "Track10.mp3", "Track2.mp3", ".hidden.ogg", "Track.flac.bak", "song.wv",
                              "song.wv.txt", "x.cue.txt", "notes.txt", "Live/in.flac"})
            write_file(music + "/" + f, std::string("not audio"));
        // An upper-case extension still counts as a cue sheet.
        write_file(music + "/X.CUE", "TITLE \"Upper\"\nTITLE \"Only\"\nINDEX 01 00:01:00\n");
        // This sheet starts with a UTF-8 byte order mark. Track 1's INDEX 00 must give way to its
        // INDEX 01, which shows as 00:02.
        write_file(music + "/album.cue", "\xEF\xBB\xBF"
                                         "REM DATE 1999\nPERFORMER \"Band\"\nTITLE \"Record\"\n"
                                         "TRACK 01 AUDIO\nTITLE \"One\"\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n"
                                         "TRACK 02 AUDIO\nTITLE \"Two\"\nPERFORMER \"Guest\"\nINDEX 01 03:21:40\n");
        write_file(music + "/cp.cue", transcode(cyrillic_sheet, "UTF-8", "CP1251"));
        // FF FE is the UTF-16LE byte order mark, placed ahead of the transcoded text.
        write_file(music + "/u16.cue", "\xFF\xFE" + transcode(cyrillic_sheet, "UTF-8", "UTF-16LE"));
    }

    // The listing of music as the player must print it (colours off).
    std::string listing(size_t first = 0, size_t count = 100) const
    {
        // The expected order is directories, then playable files, then cue sheets, each by byte
        // value. Upper case sorts before lower, "." before letters, and "Track10" before "Track2".
        const std::vector<std::string> names = {
            "..",          "Live",   "beta",    "dir.flac",  ".hidden.ogg", "B.FLAC", "Track10.mp3",
            "Track2.mp3",  "a.flac", "song.wv", "X.CUE",     "album.cue",   "cp.cue", "u16.cue",
        };
        std::string out = "\n";
        // first and count pick one page, clipped at the end. With 14 names, listing(10, 5) prints
        // only entries 10 to 13.
        for (size_t i = first; i < names.size() && i < first + count; ++i)
            out += std::to_string(i) + "    " + (i == 0 ? std::string("..") : music + "/" + names[i]) + "\n";
        return out;
    }
};

struct console_run {
    temp_dir work;
    settings_t initial;

    // With colour off, the output compares without escape codes.
    console_run() { initial.colour = 0; }

    player_result run(const std::string& start_dir, const std::string& input)
    {
        // Each run rewrites the settings and start directory in the same work directory, so a test
        // can change initial and run again.
        write_player_settings(work.path(), initial, start_dir);
        player_run_options options;
        options.workdir = work.path();
        options.script = {{"> ", 0, input}};
        options.timeout_ms = 20000;
        player_result r = run_player_binary(options);
        // These checks sit inside run so that every test also demands a clean exit within the time
        // limit.
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return r;
    }

    settings_t saved() const
    {
        settings_t s;
        const bytes_t b = read_file(work / "config.dat");
        // config.dat must be exactly the settings file size before it is decoded.
        EXPECT_EQ(b.size(), size_t(settings_file_size));
        settings_from_bytes(s, b.data(), int(b.size()));
        return s;
    }

    std::string saved_path() const { return read_text(work / "path.txt"); }
};

// What the console printed on standard output after its start-up text.
std::string after_hint(const player_result& r)
{
    const size_t at = r.out.find(hint_line);
    EXPECT_NE(at, std::string::npos) << r.out;
    // A missing hint line is recorded as a failure, and an empty string is returned so the
    // comparisons that follow fail plainly.
    return at == std::string::npos ? std::string() : r.out.substr(at + std::strlen(hint_line));
}

std::string root_listing()
{
    // Independent reading of "/": directories (symbolic links followed), then
    // playable files and cue sheets, each in byte order.
    std::vector<std::string> dirs, files, cues;
    // The suffix match ignores case, as the player does: B.FLAC counts as playable.
    auto ends = [](const std::string& s, const std::string& suffix) {
        return s.size() >= suffix.size() && strcasecmp(s.c_str() + s.size() - suffix.size(), suffix.c_str()) == 0;
    };
    const char* playable[] = {".wav", ".aiff", ".ogg", ".mp3", ".flac", ".ape", ".m4a", ".mp4",
                              ".aac", ".dff", ".dsf", ".iso", ".wv", ".rad"};
    for (const auto& e : std::filesystem::directory_iterator("/")) {
        const std::string name = e.path().filename().string();
        // With an error code passed, unreadable entries or broken links are not thrown on; they
        // count as not directories.
        std::error_code ec;
        if (std::filesystem::is_directory(e.path(), ec))
            dirs.push_back(name);
        else if (std::any_of(std::begin(playable), std::end(playable), [&](const char* s) { return ends(name, s); }))
            files.push_back(name);
        else if (ends(name, ".cue"))
            cues.push_back(name);
    }
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());
    std::sort(cues.begin(), cues.end());
    std::string out = "\n";
    size_t i = 0;
    // Numbering runs on across the three groups. "/" has no ".." entry, so the first directory is
    // 0, and every name is printed as "/" plus the name.
    for (const auto* group : {&dirs, &files, &cues})
        for (const std::string& name : *group)
            out += std::to_string(i++) + "    /" + name + "\n";
    return out;
}

}  // namespace

TEST(ConsoleRun, ListingAndPaging)
{
    music_tree tree;
    console_run c;
    const player_result r =
        c.run(tree.music, "l\nlp5\nz\nz\nz\nz\na\na\na\nlp0\nl\nz\nlp-3\nz\na\nx\n");
    // Paging down from the last page stays there; a page of fewer than one
    // line is refused and the length kept.
    auto refusal = [&](int n) { return "Refused: lines per page " + std::to_string(n) + ", a page shows at least one line\n"; };
    const std::string want = tree.listing() + tree.listing() + "Lines per page: 5\n" + tree.listing(5, 5) +
                             tree.listing(10, 5) + tree.listing(10, 5) + tree.listing(10, 5) + tree.listing(5, 5) +
                             tree.listing(0, 5) + tree.listing(0, 5) + refusal(0) + tree.listing(0, 5) +
                             tree.listing(5, 5) + refusal(-3) + tree.listing(10, 5) + tree.listing(5, 5);
    EXPECT_EQ(after_hint(r), want);
    const settings_t s = c.saved();
    EXPECT_EQ(s.lines_per_page, 5);
    // The page kept is the last one shown (top 5), in the slot of the starting depth, which is 0
    // here.
    EXPECT_EQ(s.page_top[0], 5u);
    EXPECT_EQ(c.saved_path(), tree.music);
}

TEST(ConsoleRun, StalePageTopNeverWraps)
{
    music_tree tree;
    console_run c;
    c.initial.lines_per_page = 4;
    // This top is the largest 32-bit value, far past the 14 entries.
    c.initial.page_top[0] = 4294967295u;
    // Start-up and "l" show nothing past the end; "a" stays past it; "z"
    // comes back to the last full page instead of wrapping to the first.
    const player_result r = c.run(tree.music, "l\na\nz\nz\nx\n");
    // Only the two z words print. The first goes to the last full page, 14 − 4 = 10, rather than
    // wrapping; the second stays there.
    EXPECT_EQ(after_hint(r), tree.listing(10, 4) + tree.listing(10, 4));
    EXPECT_EQ(c.saved().page_top[0], 10u);
}

TEST(ConsoleRun, EnteringAndLeavingDirectoriesKeepsEachDepthsPage)
{
    music_tree tree;
    console_run c;
    c.initial.lines_per_page = 3;
    c.initial.dir_depth = 1;  // as restored: music is one level down
    const std::string live = tree.music + "/Live";
    // The words are z, into Live, into inner, up three times, and back into music.
    const player_result r = c.run(tree.music, "z\n1\n1\n0\n0\n0\n1\nx\n");
    const std::string want = tree.listing(0, 3) + tree.listing(3, 3) +
                             // into Live, then into its empty sub-directory
                             "\n0    ..\n1    " + live + "/inner\n2    " + live + "/in.flac\n" + "\n0    ..\n" +
                             // back up twice: music comes back at its own page
                             "\n0    ..\n1    " + live + "/inner\n2    " + live + "/in.flac\n" + tree.listing(3, 3) +
                             // up to top, whose only entry is music; entering it starts at its
                             // first page
                             "\n0    ..\n1    " + tree.music + "\n" + tree.listing(0, 3);
    EXPECT_EQ(after_hint(r), want);
    EXPECT_EQ(c.saved_path(), tree.music);
    EXPECT_EQ(c.saved().dir_depth, 1);
    // The depth-1 slot, music's level, ends at 0 because re-entering music from top starts at its
    // first page.
    EXPECT_EQ(c.saved().page_top[1], 0u);
}

TEST(ConsoleRun, ExitSavesTheDirectoryAndDepth)
{
    music_tree tree;
    console_run c;
    const player_result r = c.run(tree.music, "1\n1\nx\nlp7\n");
    EXPECT_EQ(c.saved_path(), tree.music + "/Live/inner");
    EXPECT_EQ(c.saved().dir_depth, 2);
    // x ends the run, so the lp7 after it must never print.
    EXPECT_EQ(r.out.find("Lines per page: 7"), std::string::npos) << "words after x were run";
    struct stat st {};
    // path.txt must exist on disk after x.
    ASSERT_EQ(::stat((c.work / "path.txt").c_str(), &st), 0);
}

TEST(ConsoleRun, EnterFirstRunsZeroAndWordsOnOneLineRunOneByOne)
{
    music_tree tree;
    console_run c;
    // A bare Enter first is "0" (".."), then "1 1" enters music and Live,
    // and the next bare Enter repeats the last word.
    const player_result r = c.run(tree.music, "\n1 1\n\nx\n");
    const std::string live = tree.music + "/Live";
    const std::string want = tree.listing() + "\n0    ..\n1    " + tree.music + "\n" + tree.listing() + "\n0    ..\n1    " +
                             live + "/inner\n2    " + live + "/in.flac\n" + "\n0    ..\n";
    EXPECT_EQ(after_hint(r), want);
    EXPECT_EQ(c.saved_path(), live + "/inner");
}

TEST(ConsoleRun, RootHasNoParentEntry)
{
    const std::string root = root_listing();
    ASSERT_GT(root.size(), 1u);
    const std::string first_line = root.substr(1, root.find('\n', 1));
    ASSERT_EQ(first_line.rfind("0    /", 0), 0u);
    console_run c;
    // Into the first directory of "/" and back up: "/" again, not "".
    const player_result r = c.run("/", "0\n0\nx\n");
    const std::string out = after_hint(r);
    ASSERT_EQ(out.rfind(root, 0), 0u) << out.substr(0, 400) << "\n---\n" << root.substr(0, 400);
    const std::string rest = out.substr(root.size());
    // Right after the root listing comes the sub-directory's listing, starting with its "..". The
    // output then ends with the root listing again.
    EXPECT_EQ(rest.rfind("\n0    ..\n", 0), 0u) << rest.substr(0, 200);
    EXPECT_GE(rest.size(), root.size());
    EXPECT_EQ(rest.substr(rest.size() - root.size()), root);
    EXPECT_EQ(c.saved_path(), "/");
    // Leaving a directory right under "/" keeps the depth it had there.
    EXPECT_EQ(c.saved().dir_depth, 1);
}

TEST(ConsoleRun, SettingsCommandsPrintAndSave)
{
    music_tree tree;
    console_run c;
    // These values test clamping and defaults. pr150 gives 99, ni-30 gives -20 and ni25 gives 19.
    // li2500 gives 2000 and li-3 gives 0. pf-1 restores the default period size, and bt-5 prints
    // the default buffer time yet saves -5. cs3 prints "no cores select".
    const player_result r = c.run(
        tree.music, "pr150 ni-30 cs3 cs1 cs2 pcm pcm44 pcm88 pcm352 dop nat pf512 pf-1 pt1000 bf4096 bt-5 mm rw "
                    "lp40 pr-4 ni25 pr+0 ni3 fs1 li2500 li-3 li120\nx\n");
    const std::string out = after_hint(r);
    // Which reply nat gets depends on what the start-up text reported about native DSD support. It
    // also decides whether the saved mode ends at 2 or stays at DoP (1).
    const bool native = r.out.find("Supports DSD Native mode: yes") != std::string::npos;
    const std::string want = tree.listing() + "priority: 99\nnice: -20\nCores: no cores select\nCores: single core\n"
                                              "Cores: double core\nDSD Mode: PCM\nDSD Mode: PCM\n"
                                              "PCM Samplerate for DSD: 44100\nDSD Mode: PCM\n"
                                              "PCM Samplerate for DSD: 88200\nDSD Mode: PCM\n"
                                              "PCM Samplerate for DSD: 352800\nDSD Mode: DoP\n" +
                             std::string(native ? "DSD Mode: Native\n" : "DSD Native mode not supported by DAC or driver\n") +
                             "period size: 512 frames\ndefault period size\nperiod time: 1000 us\n"
                             "buffer size: 4096 frames\ndefault buffer time\nBuffer access mode: MMAP\n"
                             "Buffer access mode: RW\nLines per page: 40\npriority: 0\nnice: 19\npriority: 0\nnice: 3\n"
                             "Full Memory fast start: on\nDAC settle time: 2000 ms\nDAC settle time: 0 ms\n"
                             "DAC settle time: 120 ms\n";
    EXPECT_EQ(out, want);
    const settings_t s = c.saved();
    EXPECT_EQ(s.priority, 0);
    EXPECT_EQ(s.nice, 3);
    EXPECT_EQ(s.fast_start, 1);
    EXPECT_EQ(s.settle_ms, 120);
    EXPECT_EQ(s.cores, 2);
    EXPECT_EQ(s.dsd_mode, native ? 2 : 1);
    EXPECT_EQ(s.dsd_pcm_rate, 352800);
    EXPECT_EQ(s.period_size, -1);
    EXPECT_EQ(s.period_time, 1000);
    EXPECT_EQ(s.buffer_size, -1);
    EXPECT_EQ(s.buffer_time, -5);
    EXPECT_EQ(s.access_mode, 1);
    EXPECT_EQ(s.lines_per_page, 40);
    EXPECT_EQ(s.colour, 0);
}

TEST(ConsoleRun, ModeColourAndViewCommands)
{
    music_tree tree;
    console_run c;
    const player_result r = c.run(tree.music, "di\nst\nfm\ncl1\nl\ncl0\nh\nx\n");
    const std::string out = after_hint(r);
    // di and st both print the Direct Input mode line, and fm's line follows the status text,
    // whose last line ends in " bit output".
    const size_t di = out.find("Mode: Direct Input\n");
    const size_t st = out.find("Mode: Direct Input\n", di + 1);
    const size_t fm = out.find("Mode: Full Memory\n", di);
    ASSERT_NE(di, std::string::npos) << out;
    ASSERT_NE(st, std::string::npos) << out;
    ASSERT_NE(fm, std::string::npos) << out;
    EXPECT_LT(st, fm);
    EXPECT_NE(out.find(" bit output\nMode: Full Memory\n"), std::string::npos);
    const size_t on = out.find("Colors mode on\n", fm);
    ASSERT_NE(on, std::string::npos);
    // Playable files and cue sheets in their colours, directories plain.
    EXPECT_NE(out.find("\n\033[1;32m5    " + tree.music + "/B.FLAC\033[0m\n", on), std::string::npos);
    EXPECT_NE(out.find("\n\033[1;33m11    " + tree.music + "/album.cue\033[0m\n", on), std::string::npos);
    EXPECT_NE(out.find("\n1    " + tree.music + "/Live\n", on), std::string::npos);
    EXPECT_NE(out.find("\n3    " + tree.music + "/dir.flac\n", on), std::string::npos);
    const size_t off = out.find("Colors mode off\nCommands:\n", on);
    EXPECT_NE(off, std::string::npos);
    const settings_t s = c.saved();
    EXPECT_EQ(s.direct_input, 0);
    EXPECT_EQ(s.colour, 0);
}

TEST(ConsoleRun, CueSheetsInThreeEncodingsArePreloaded)
{
    music_tree tree;
    console_run c;
    // Entries 11, 12 and 13 are album.cue, cp.cue and u16.cue; 10 is X.CUE.
    const player_result r = c.run(tree.music, "11\n12\n13\n10\nx\n");
    const std::string want = tree.listing() +
                             "\nArtist: Band   Album: Record   Year: 1999\n01   00:02   One\n02   03:21   Guest - Two\n" +
                             cyrillic_shown + cyrillic_shown +
                             // no PERFORMER and no date: the earlier ones stay
                             "\nArtist: Кино   Album: Upper   Year: 1987\n01   00:01   Only\n";
    EXPECT_EQ(after_hint(r), want);
}

TEST(ConsoleRun, EntryNumbersOutOfRangeAreIgnored)
{
    music_tree tree;
    console_run c;
    // 99 and 14 lie past the last entry (13). The long number overflows, and 14.2 is the
    // file-at-track form on an entry that does not exist.
    const player_result r = c.run(tree.music, "99 14 99999999999999999999999 14.2\nx\n");
    EXPECT_EQ(after_hint(r), tree.listing());
    EXPECT_EQ(r.err.find("Unknown command"), std::string::npos) << r.err;
    EXPECT_EQ(c.saved_path(), tree.music);
}

TEST(ConsoleRun, ChoosingAFileAnnouncesLoadingOnlyInFullMemoryMode)
{
    music_tree tree;
    console_run c;
    // Entry 8 is a.flac (not real audio: playback cannot start, the console
    // goes on). Only Full Memory mode announces the load.
    const player_result full = c.run(tree.music, "8\nx\n");
    EXPECT_NE(after_hint(full).find(tree.listing() + "\nLoading"), std::string::npos) << full.out;
    // The second run rewrites the settings with Direct Input on, in the same work directory.
    c.initial.direct_input = 1;
    const player_result direct = c.run(tree.music, "8\nx\n");
    EXPECT_EQ(direct.out.find("Loading"), std::string::npos) << direct.out;
}

TEST(ConsoleRun, TextAtTheCardPromptLeavesTheConsoleReading)
{
    music_tree tree;
    console_run c;
    // Whether or not a card is listed, the text is no card number: nothing
    // is chosen and the next words are still read as commands.
    const player_result r = c.run(tree.music, "card\nabc\nlp7\nx\n");
    EXPECT_NE(r.out.find("Lines per page: 7\n"), std::string::npos) << r.out;
    EXPECT_EQ(c.saved().lines_per_page, 7);
}

TEST(ConsoleRun, EndOfInputEndsLikeX)
{
    music_tree tree;
    console_run c;
    // The input ends without x. The directory, depth and page length must still be saved as x
    // would save them.
    const player_result r = c.run(tree.music, "1\nlp9\n");
    EXPECT_EQ(c.saved_path(), tree.music + "/Live");
    EXPECT_EQ(c.saved().lines_per_page, 9);
    EXPECT_EQ(c.saved().dir_depth, 1);
    (void)r;
}
