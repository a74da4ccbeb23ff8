// Start-up through the real binary: banner, exit, settings file, remembered
// directory, arguments, and a device that does not open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/settings_file.hpp"
#include "support/files.hpp"
#include "support/sink_settings.hpp"
#include "support/player_run.hpp"
#include "support/temp_dir.hpp"

namespace {

player_result run_in(const temp_dir& dir, std::vector<script_step> script, alsa_setup alsa = alsa_setup::sink)
{
    player_run_options opt;
    opt.workdir = dir.path();
    opt.script = std::move(script);
    opt.alsa = alsa;
    return run_player_binary(opt);
}

int32_t le32_at(const bytes_t& b, size_t offset)
{
    int32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

}  // namespace

TEST(Startup, BannerHintAndExitOnX)
{
    temp_dir dir;
    const player_result r = run_in(dir, {{"> ", 0, "x\n"}});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("Tessaly for Linux. Console version\n\n", 0), 0u) << r.out;
    // Colours are on in a fresh directory, so the hint is tinted.
    EXPECT_NE(r.out.find("\033[1;36m\nh - view list of commands\n\033[0m"), std::string::npos) << r.out;
    // The width line of the settings view: the file sink accepts S32_LE.
    EXPECT_NE(r.out.find("32 bit output\nMode: Full Memory\n"), std::string::npos) << r.out;
}

TEST(Startup, EndOfInputExitsLikeX)
{
    temp_dir dir;
    const player_result r = run_in(dir, {});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(file_exists(dir / "config.dat"));
    EXPECT_EQ(read_text(dir / "path.txt"), "/");
}

TEST(Startup, ExitWritesSettingsFileWithoutOpeningItToEveryone)
{
    temp_dir dir;
    const player_result r = run_in(dir, {{"> ", 0, "x\n"}});
    ASSERT_EQ(r.exit_status, 0);
    const bytes_t config = read_file(dir / "config.dat");
    ASSERT_EQ(config.size(), 144u);
    const struct {
        size_t offset;
        int32_t value;
    } expected[] = {{0, -1}, {4, -1}, {8, -1}, {12, -1}, {16, 0}, {20, 0}, {24, 44100}, {28, 1},
                    {32, 100}, {36, 0}, {40, 0}, {116, 0}, {120, 0}, {124, 0}, {128, 0}, {132, 0}, {136, 0}, {140, 0}};
    for (const auto& e : expected)
        EXPECT_EQ(le32_at(config, e.offset), e.value) << "offset " << e.offset;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "config.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u) << "config.dat must not be world-writable";
    ASSERT_EQ(::stat((dir / "path.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u) << "path.txt must not be world-writable";
}

TEST(Startup, RestoresLastDirectoryOnlyWhenTextIsExactlyADirectory)
{
    temp_dir music;
    const struct {
        std::string text;
        std::string restored;
    } cases[] = {
        {music.path(), music.path()},
        {music.path() + "\n", "/"},
        {music.path() + "/missing", "/"},
        {"", "/"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        write_file(dir / "path.txt", c.text);
        const player_result r = run_in(dir, {{"> ", 0, "x\n"}});
        ASSERT_EQ(r.exit_status, 0);
        EXPECT_EQ(read_text(dir / "path.txt"), c.restored) << "path.txt held [" << c.text << "]";
    }
}

TEST(Startup, LinesPerPageZeroBecomesHundredAndOutOfRangeValuesAreReplaced)
{
    temp_dir dir;
    bytes_t config(136, 0);
    auto put = [&](size_t offset, int32_t v) { std::memcpy(config.data() + offset, &v, 4); };
    put(0, 1024);   // period_size
    put(4, 5000);   // period_time: dropped, the size is in force
    put(20, 7);     // dsd_mode out of range
    put(24, 88200);
    put(32, 0);     // lines_per_page 0
    put(36, 25);    // dir_depth out of range
    put(124, 9);    // cores out of range
    put(128, 150);  // priority out of range
    put(132, -21);  // nice out of range
    write_file(dir / "config.dat", config);
    const player_result r = run_in(dir, {{"> ", 0, "x\n"}});
    ASSERT_EQ(r.exit_status, 0);
    // Colour 0 in the file: plain text from the start.
    EXPECT_NE(r.out.find("\nh - view list of commands\n"), std::string::npos);
    EXPECT_EQ(r.out.find("\033["), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ALSA Period: 1024 frames\n"), std::string::npos) << r.out;
    const bytes_t saved = read_file(dir / "config.dat");
    ASSERT_EQ(saved.size(), 144u);
    EXPECT_EQ(le32_at(saved, 0), 1024);
    EXPECT_EQ(le32_at(saved, 4), -1);
    EXPECT_EQ(le32_at(saved, 20), 0);
    EXPECT_EQ(le32_at(saved, 24), 88200);
    EXPECT_EQ(le32_at(saved, 32), 100);
    EXPECT_EQ(le32_at(saved, 36), 0);
    EXPECT_EQ(le32_at(saved, 124), 0);
    EXPECT_EQ(le32_at(saved, 128), 0);
    EXPECT_EQ(le32_at(saved, 132), 0);
}

TEST(Startup, UnavailableDeviceReportsAndFailsWhenNoCardCanBeChosen)
{
    temp_dir dir;
    const player_result r = run_in(dir, {}, alsa_setup::no_device);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("unable to open pcm device: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "Tessaly for Linux. Console version\n\n");
}

// What alsa-lib says about a failure goes with the player's own text for it,
// in the console's form, and nowhere else: no "ALSA lib pcm.c:..." line of
// its own on the terminal.
TEST(Startup, AlsaLibsOwnWordsComeWithTheFailureTheyExplain)
{
    temp_dir dir;
    const std::string config = dir / "alsa.conf";
    write_file(config, "pcm.!default { type plug slave.pcm \"tessaly_absent\" }\n");
    write_file(dir / "song.flac", "not played: the device fails first");
    player_run_options opt;
    opt.workdir = dir.path();
    opt.alsa = alsa_setup::no_device;
    opt.env = {"ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + config};
    // The detached start: it says why the device does not open and ends,
    // with no card menu.
    opt.args = {dir / "song.flac"};
    const player_result r = run_player_binary(opt);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(r.err, "unable to open pcm device: No such file or directory (Unknown PCM tessaly_absent)\n");
}

// The command line: a directory is browsed (and remembered as browsing
// remembers it), anything but a directory or a playable file gets the usage
// line and status 2 before anything else is printed.
TEST(Startup, ArgumentsAsTable)
{
    temp_dir dir;
    write_file(dir / "notes.txt", "not audio");
    make_dirs(dir / "music/inner");
    make_dirs(dir / "work");
    // A playable name too long for the path record: refused, not cut short.
    std::string long_dir = dir.path();
    while (long_dir.size() < 520)
        long_dir += "/abcdefghijklmnopqrstuvwxyz0123456789";
    make_dirs(long_dir);
    write_file(long_dir + "/a.flac", "x");
    const std::string usage = "usage: tessaly [DIRECTORY | FILE]   (browse DIRECTORY, or play FILE detached)\n"
                              "       tessaly --send WORD... | --status | --help | --version\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string browsed;  // path.txt afterwards, for a console start
    } cases[] = {
        {{dir / "music"}, 0, dir / "music"},
        {{"../music/inner/"}, 0, dir / "music/inner"},  // relative to the working directory
        {{dir / "music/inner/.."}, 0, dir / "music"},
        {{dir / "missing.flac"}, 2, ""},
        {{dir / "notes.txt"}, 2, ""},
        {{long_dir + "/a.flac"}, 2, ""},
        {{dir / "music", dir / "music"}, 2, ""},
        {{""}, 2, ""},
        {{"--help", dir / "music"}, 2, ""},
        {{"--version", "--help"}, 2, ""},
        {{"--helpme"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        temp_dir work;
        // The remembered directory and its paging, which a new one replaces.
        settings_t s;
        s.dir_depth = 2;
        s.page_top[2] = 5;
        write_player_settings(work.path(), s, dir.path());
        player_run_options opt;
        opt.workdir = work.path();
        if (c.args[0] == "../music/inner/") {
            opt.workdir = dir / "work";
            write_player_settings(opt.workdir, s, dir.path());
        }
        opt.args = c.args;
        opt.script = {{"> ", 0, "x\n"}};
        const player_result r = run_player_binary(opt);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, c.status);
        if (c.status == 2) {
            EXPECT_EQ(r.err, usage);
            EXPECT_EQ(r.out, "");
            continue;
        }
        EXPECT_EQ(r.out.rfind("Tessaly for Linux. Console version\n\n", 0), 0u);
        const std::string listing =
            c.browsed == dir / "music" ? "\n0    ..\n1    " + c.browsed + "/inner\n" : std::string("\n0    ..\n");
        ASSERT_GE(r.out.size(), listing.size());
        EXPECT_EQ(r.out.substr(r.out.size() - listing.size()), listing) << r.out;
        EXPECT_EQ(read_text(opt.workdir + "/path.txt"), c.browsed);
        const bytes_t config = read_file(opt.workdir + "/config.dat");
        ASSERT_EQ(config.size(), 144u);
        EXPECT_EQ(le32_at(config, 36), 0) << "a new start directory starts at depth 0";
        EXPECT_EQ(le32_at(config, 40), 0) << "and at its first page";
    }
}

// --help and --version answer and end: no sound device (there is none
// here), no settings or directory file, no socket.
TEST(Startup, HelpAndVersionTouchNothing)
{
    const struct {
        const char* arg;
        std::vector<std::string> shown;  // in this order
    } cases[] = {
        {"--help", {"usage: tessaly [DIRECTORY | FILE]", "\n       tessaly --send WORD... | --status | --help | --version\n",
                    "--send WORD...", "--status", "./config.dat", "./path.txt", "tessaly.sock"}},
        {"-h", {"usage: tessaly [DIRECTORY | FILE]"}},
        {"--version", {"tessaly " TESSALY_VERSION}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        temp_dir dir;
        player_run_options opt;
        opt.workdir = dir.path();
        opt.alsa = alsa_setup::no_device;
        opt.args = {c.arg};
        const player_result r = run_player_binary(opt);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        size_t at = 0;
        for (const std::string& text : c.shown) {
            at = r.out.find(text, at);
            ASSERT_NE(at, std::string::npos) << text << " in " << r.out;
        }
        EXPECT_FALSE(file_exists(dir / "config.dat"));
        EXPECT_FALSE(file_exists(dir / "path.txt"));
        EXPECT_FALSE(file_exists(dir / "tessaly.sock"));
    }
}

// The version line: the project's version, and the commit in a checkout.
TEST(Startup, VersionLineNamesTheCommitWhereKnown)
{
    temp_dir dir;
    player_run_options opt;
    opt.workdir = dir.path();
    opt.args = {"--version"};
    const std::string out = run_player_binary(opt).out;
    const std::string plain = "tessaly " TESSALY_VERSION "\n";
    if (out == plain)
        return;
    const std::string commit_form = "tessaly " TESSALY_VERSION " (commit ";
    ASSERT_EQ(out.rfind(commit_form, 0), 0u) << out;
    const std::string commit = out.substr(commit_form.size(), out.size() - commit_form.size() - 2);
    EXPECT_EQ(out.substr(out.size() - 2), ")\n");
    // Twelve hexadecimal digits, "-dirty" after them for a tree with changes.
    ASSERT_GE(commit.size(), 12u) << commit;
    EXPECT_EQ(commit.find_first_not_of("0123456789abcdef"), commit.size() == 12 ? std::string::npos : 12) << commit;
    EXPECT_TRUE(commit.size() == 12 || commit.substr(12) == "-dirty") << commit;
}

// Detached, the player says why it cannot play before it goes silent.
TEST(Startup, DetachedPlayWithoutADeviceSaysSoAndFails)
{
    temp_dir dir;
    write_file(dir / "a.flac", "x");
    player_run_options opt;
    opt.workdir = dir.path();
    opt.alsa = alsa_setup::no_device;
    opt.args = {dir / "a.flac"};
    const player_result r = run_player_binary(opt);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("unable to open pcm device: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

namespace {

bool is_regular(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names a save left behind under the directory (its temporary files).
std::vector<std::string> leftovers(const temp_dir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().find(".new-") != std::string::npos)
            names.push_back(e.path().filename());
    return names;
}

}  // namespace

// The files the player keeps are replaced whole, never written through
// their names: a link planted as config.dat or path.txt (the directory may
// belong to another user) leaves its target untouched and becomes a file
// of the player's own. Nothing is read through such a link either.
TEST(Startup, SavesReplaceLinksInsteadOfWritingThroughThem)
{
    temp_dir dir, elsewhere;
    const std::string secret = elsewhere / "secret";
    settings_t planted;
    planted.colour = 0;
    planted.lines_per_page = 5;
    uint8_t bytes[settings_file_size];
    settings_to_bytes(planted, bytes);
    write_file(secret, bytes_t(bytes, bytes + settings_file_size));
    ::chmod(secret.c_str(), 0600);
    const bytes_t before = read_file(secret);
    for (const char* name : {"config.dat", "path.txt"})
        ASSERT_EQ(::symlink(secret.c_str(), (dir / name).c_str()), 0);
    const player_result r = run_in(dir, {{"> ", 0, "lp7\nx\n"}});
    ASSERT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_file(secret), before);
    // The planted settings were not read: colours are on, as by default.
    EXPECT_NE(r.out.find("\033[1;36m\nh - view list of commands"), std::string::npos) << r.out;
    ASSERT_TRUE(is_regular(dir / "config.dat"));
    ASSERT_TRUE(is_regular(dir / "path.txt"));
    EXPECT_EQ(le32_at(read_file(dir / "config.dat"), 32), 7);
    EXPECT_EQ(read_text(dir / "path.txt"), "/");
    EXPECT_TRUE(leftovers(dir).empty());
}

// A FIFO named config.dat or path.txt is not read (it would hold the start
// for ever) and is replaced at the exit.
TEST(Startup, FifosAreNeitherReadNorWrittenThrough)
{
    temp_dir dir;
    for (const char* name : {"config.dat", "path.txt"})
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0);
    const player_result r = run_in(dir, {{"> ", 0, "x\n"}});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_regular(dir / "config.dat"));
    EXPECT_EQ(read_text(dir / "path.txt"), "/");
}

// A save that fails keeps the old file whole and says so once for a run of
// failures: writes that fail part-way (the file size limit, as on a full
// disk) and a directory the player may not write to.
TEST(Startup, AFailedSaveKeepsTheOldFileAndSaysSoOnce)
{
    settings_t old;
    old.lines_per_page = 33;
    uint8_t bytes[settings_file_size];
    settings_to_bytes(old, bytes);
    const bytes_t old_file(bytes, bytes + settings_file_size);

    const struct {
        const char* name;
        long long file_size_limit;
        const char* user;  // run as this user in a directory it cannot write to
        const char* reason;
    } cases[] = {
        {"writes fail", 100, "", "File too large"},
        {"read-only directory", -1, "nobody", "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user[0] != '\0' && !run_as_unavailable(c.user).empty()) {
            std::printf("skipped %s: %s\n", c.name, run_as_unavailable(c.user).c_str());
            continue;
        }
        temp_dir dir;
        write_file(dir / "config.dat", old_file);
        write_file(dir / "path.txt", "/");
        player_run_options opt;
        opt.workdir = dir.path();
        opt.script = {{"> ", 0, "lp7\nlp8\nx\n"}};
        opt.file_size_limit = c.file_size_limit;
        opt.run_as = c.user;
        if (opt.run_as.empty() == false)
            ::chmod(dir.path().c_str(), 0555);
        const player_result r = run_player_binary(opt);
        ::chmod(dir.path().c_str(), 0755);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_NE(r.out.find("Lines per page: 8"), std::string::npos) << r.out;
        const std::string said = std::string("Settings not saved: ") + c.reason + "\n";
        const size_t first = r.err.find(said);
        EXPECT_NE(first, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Settings not saved", first + 1), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir / "config.dat"), old_file);
        EXPECT_TRUE(leftovers(dir).empty());
    }
}
