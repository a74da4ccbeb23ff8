// The console through the real binary where it must refuse or recover: typed
// typos, directories it cannot read, paging memory at any depth, paths too
// long to play, and a seek left pending by the last file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/settings_file.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"
#include "support/player_run.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

const char* const hint_line = "h - view list of commands\n";

std::string after_hint(const player_result& r)
{
    const size_t at = r.out.find(hint_line);
    EXPECT_NE(at, std::string::npos) << r.out;
    return at == std::string::npos ? std::string() : r.out.substr(at + std::strlen(hint_line));
}

// The lines of a text that begin with `prefix`, in order.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        // The prompt "> " comes before a message on the same stream.
        const size_t start = line.find(prefix);
        if (start != std::string::npos && line.find_first_not_of("> ") >= start)
            found.push_back(line.substr(start));
        at = end + 1;
    }
    return found;
}

player_result run_console(const std::string& work, const std::string& input, std::vector<std::string> args = {},
                          const std::string& user = "")
{
    player_run_options o;
    o.workdir = work;
    o.args = std::move(args);
    o.script = {{"> ", 0, input}};
    o.run_as = user;
    o.timeout_ms = 20000;
    player_result r = run_player_binary(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r;
}

settings_t browsing_settings()
{
    settings_t s;
    s.colour = 0;
    return s;
}

}  // namespace

// Every settings word misspelt the ways a hand does: each is answered with
// one line, nothing changes and nothing is written. The valid words keep
// their texts (see commands_run_test).
TEST(ConsoleRefusals, TyposOfEverySettingsWordChangeNothing)
{
    temp_dir work;
    const std::string music = work / "music";
    make_dirs(music + "/sub");
    write_file(music + "/a.flac", std::string("x"));
    settings_t s = browsing_settings();
    s.period_time = 10000;
    s.buffer_time = 80000;
    s.lines_per_page = 40;
    write_player_settings(work.path(), s, music);
    const bytes_t config_before = read_file(work / "config.dat");

    const std::vector<std::string> typos = {
        "dir", "di1", "DI", "fmx", "fm0", "print", "pr", "pr5x", "pr5.0", "nice", "ni", "ni-", "pfxyz", "pf",
        "pf12k", "ptx", "pt1e3", "bfoo", "bf+", "bt--5", "btime", "dopp", "do", "native", "na", "pcm96", "pcm352k",
        "pcmx", "pcm44.1", "pcm+44", "clear", "cl", "cl1x", "cards", "car", "stx", "status", "help", "hh", "ls",
        "list", "ab", "aa", "zz", "lp", "lpx", "lp4.5", "mmap", "mmx", "rwx", "r", "cs2x", "cs", "cores",
        "fs", "fs1x", "fast",
        // Entry choices must be N or N.T in digits; transport words are not
        // settings words.
        "1x", "-1", "+2", "1.x", "3.", ".4", "1a.2", "2.3.4", "q", "s", "b", "0:30",
    };
    std::string input;
    for (const std::string& t : typos)
        input += t + "\n";
    const player_result r = run_console(work.path(), input + "x\n");

    std::vector<std::string> want;
    for (const std::string& t : typos)
        want.push_back("Unknown command: " + t + " (h for help)");
    EXPECT_EQ(lines_starting(r.err, "Unknown command: "), want) << r.err;
    EXPECT_EQ(after_hint(r), "\n0    ..\n1    " + music + "/sub\n2    " + music + "/a.flac\n");
    EXPECT_TRUE(read_file(work / "config.dat") == config_before) << "config.dat was changed";
    EXPECT_EQ(read_text(work / "path.txt"), music);
    EXPECT_TRUE(r.sink_all().empty());
}

// A period and buffer that would run dry are refused with the reason and
// change nothing; a pair asked in different units is left to the set-up,
// which knows the rate (see device_status_test).
TEST(ConsoleRefusals, PeriodAndBufferThatRunDryAreRefusedWithTheReason)
{
    temp_dir work;
    settings_t s = browsing_settings();
    s.period_time = 10000;
    s.buffer_time = 80000;
    write_player_settings(work.path(), s);
    const player_result r =
        run_console(work.path(), "bt5000\npt60000\nbt30000\npf1024\nbf1500\nbf4096\npt0\nx\n");
    const std::vector<std::string> want = {
        "Refused: buffer time 5000 us, a buffer under 10 ms runs dry",
        "Refused: period time 60000 us, a buffer under two periods runs dry",
        "buffer time: 30000 us",
        "period size: 1024 frames",
        "Refused: buffer size 1500 frames, a buffer under two periods runs dry",
        "buffer size: 4096 frames",
        "period time: 0 us",
    };
    size_t at = 0;
    for (const std::string& w : want) {
        at = r.out.find(w + "\n", at);
        ASSERT_NE(at, std::string::npos) << w << " in order in\n" << r.out;
    }
    const bytes_t b = read_file(work / "config.dat");
    ASSERT_EQ(b.size(), size_t(settings_file_size));
    settings_t saved;
    settings_from_bytes(saved, b.data(), int(b.size()));
    EXPECT_EQ(saved.period_time, 0);
    EXPECT_EQ(saved.period_size, -1);
    EXPECT_EQ(saved.buffer_size, 4096);
    EXPECT_EQ(saved.buffer_time, -1);
}

// As an unprivileged user (the tests run as root, who reads everything):
// a directory that cannot be read is reported and the listing stays on the
// directory the user came from, going down, going up and at start-up alike;
// path.txt only ever names a directory that was listed.
TEST(ConsoleRefusals, UnreadableDirectoriesNeverTrap)
{
    const std::string user = "nobody";
    if (const std::string why = run_as_unavailable(user); !why.empty())
        GTEST_SKIP() << why;
    temp_dir tree;
    const std::string music = tree / "music";
    const std::string locked = music + "/locked";  // cannot be listed
    const std::string top = tree / "top";          // can be passed through, not listed
    const std::string inner = top + "/inner";
    make_dirs(music + "/open");
    make_dirs(locked);
    make_dirs(inner);
    write_file(music + "/a.flac", std::string("x"));
    hand_to_user(tree.path(), user);
    ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
    ASSERT_EQ(::lchown(locked.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
    ASSERT_EQ(::lchown(top.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(top.c_str(), 0711), 0);

    const std::string music_listing = "\n0    ..\n1    " + music + "/locked\n2    " + music + "/open\n3    " + music +
                                      "/a.flac\n";
    const std::string inner_listing = "\n0    ..\n";
    const struct {
        const char* name;
        std::string remembered;  // path.txt before the run
        std::vector<std::string> args;
        std::string input;
        std::string reported;    // the one "Can't read" line
        std::string shown;       // standard output after the hint
        std::string saved;       // path.txt after the run
    } cases[] = {
        {"going down", music, {}, "1\nl\nx\n", locked, music_listing + music_listing, music},
        {"going up", inner, {}, "0\nl\nx\n", top, inner_listing + inner_listing, inner},
        {"asked at start", music, {locked}, "x\n", locked, music_listing, music},
        {"remembered", locked, {}, "x\n", locked, "", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir work;
        write_player_settings(work.path(), browsing_settings(), c.remembered);
        const player_result r = run_console(work.path(), c.input, c.args, user);
        EXPECT_EQ(lines_starting(r.err, "Can't read "), std::vector<std::string>{"Can't read " + c.reported})
            << r.err;
        if (!c.shown.empty())
            EXPECT_EQ(after_hint(r), c.shown);
        else
            EXPECT_NE(after_hint(r).find("\n0    /"), std::string::npos) << "the root is listed: " << r.out;
        EXPECT_EQ(read_text(work / "path.txt"), c.saved);
    }
}

// Twenty-three levels down with pages turned at each, then back up: each
// directory comes back at its page, past the settings record's twenty levels
// too; and a restart down there shows the pages last seen.
TEST(ConsoleRefusals, PagingMemoryAtAnyDepth)
{
    temp_dir work;
    const int levels = 23;
    std::vector<std::string> dirs = {work / "music"};
    for (int i = 0; i < levels; ++i)
        dirs.push_back(dirs.back() + "/d");
    make_dirs(dirs.back());
    for (const std::string& d : dirs)
        for (const char* f : {"a.flac", "b.flac"})
            write_file(d + "/" + f, std::string("x"));
    settings_t s = browsing_settings();
    s.lines_per_page = 1;
    write_player_settings(work.path(), s, dirs[0]);

    // Level i lists "..", "d", "a.flac", "b.flac" (the bottom has no "d")
    // and is left at page 1 + i % 3: a pattern a shift by the record's
    // twenty slots cannot hide.
    const auto top_of = [&](int i) { return i == levels ? 2 : 1 + i % 3; };
    const auto page = [&](int i, int top) {
        static const char* const names[] = {"..", "d", "a.flac", "b.flac"};
        const std::string name = names[i == levels && top > 0 ? top + 1 : top];
        return "\n" + std::to_string(top) + "    " + (top == 0 ? name : dirs[size_t(i)] + "/" + name) + "\n";
    };
    std::string input, want = page(0, 0);
    // The second time down the top level is at its page already.
    const auto go_down = [&](int from_level) {
        for (int i = 0; i <= levels; ++i) {
            for (int t = 1; i >= from_level && t <= top_of(i); ++t) {
                input += "z\n";
                want += page(i, t);
            }
            if (i < levels) {
                input += "1\n";
                want += page(i + 1, 0);
            }
        }
    };
    go_down(0);
    for (int i = levels - 1; i >= 0; --i) {
        input += "0\n";
        want += page(i, top_of(i));
    }
    go_down(1);
    const player_result down = run_console(work.path(), input + "x\n");
    EXPECT_EQ(after_hint(down), want);
    EXPECT_EQ(read_text(work / "path.txt"), dirs.back());

    // The record keeps the twenty deepest levels: the bottom's page and the
    // nineteen above it come back after a restart.
    std::string up_input, up_want = page(levels, top_of(levels));
    for (int i = levels - 1; i > levels - 20; --i) {
        up_input += "0\n";
        up_want += page(i, top_of(i));
    }
    const player_result up = run_console(work.path(), up_input + "x\n");
    EXPECT_EQ(after_hint(up), up_want);
}

TEST(ConsoleRefusals, APathTooLongToPlaySaysWhy)
{
    temp_dir work;
    std::string dir = work.path();
    while (dir.size() < 520)
        dir += "/" + std::string(100, 'd');
    make_dirs(dir);
    write_file(dir + "/x.flac", std::string("x"));
    write_player_settings(work.path(), browsing_settings(), dir);
    const player_result r = run_console(work.path(), "1\nx\n");
    EXPECT_EQ(lines_starting(r.err, "Cannot play "),
              std::vector<std::string>{"Cannot play " + dir + "/x.flac: the path is longer than 511 bytes"})
        << r.err;
    EXPECT_EQ(after_hint(r), "\n0    ..\n1    " + dir + "/x.flac\n");
    EXPECT_TRUE(r.sink_all().empty());
}

// A seek typed while the last file of the play list plays out of the
// device is taken by that file, as mid-file, and nothing of it is left for
// the file chosen next by number, which starts at its beginning. Real
// pace: a 2.5 s file with a 2 s device buffer is all written after 0.5 s
// and plays out for 2 s; the seek to 0:01 is typed 1.3 s in, and the same
// file is then chosen again.
TEST(ConsoleRefusals, ANewChoiceStartsCleanAfterASeekInThePlayOut)
{
    settings_t s = browsing_settings();
    s.period_time = 50000;
    s.buffer_time = 2000000;
    player_fixture run(s);
    const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=500:sample_rate=44100:duration=2.5' "
                            "-ac 2 -sample_fmt s16 -y " + shell_quote(run.music + "/a.flac");
    ASSERT_EQ(run_command(cmd), 0) << cmd;

    // "0:01" is a seek while a file plays and a typo when none does.
    std::vector<script_step> script = {{"> ", 0, "1\n"}, {"Length: ", 1300, "0:01\n"}};
    wait_until_stopped(script);
    script.push_back({"", 0, "1\n"});
    script.push_back({"Length: ", 0, ""});
    wait_until_stopped(script, "lp8", "Lines per page: 8");
    script.push_back({"", 0, "x\n"});
    const player_result r = run.run_script(script);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(r.setups.size(), 2u) << r.out << r.err;
    ASSERT_EQ(r.sink.size(), 2u);
    EXPECT_EQ(r.err.find("Unknown command: 0:01"), std::string::npos) << "the seek came after the file ended";
    // Seconds of each recording, from its set-up.
    const auto seconds = [&](size_t i) {
        const std::string& f = r.setups[i].format;
        const size_t sample = f == "S16_LE" ? 2 : f == "S24_3LE" ? 3 : 4;
        return double(r.sink[i].size()) / double(sample * r.setups[i].channels) / r.setups[i].rate;
    };
    // Cut where the seek came (1.3 s, within a cycle and the tenth of a
    // second the device keeps playing), then from 0:01 to the end.
    EXPECT_GT(seconds(0), 2.5 + 0.25) << "the file took the seek";
    EXPECT_LT(seconds(0), 2.5 + 0.8) << "the file took the seek where it came";
    EXPECT_NEAR(seconds(1), 2.5, 0.1) << "the new choice started where the old seek pointed";
}
