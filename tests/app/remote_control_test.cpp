// Control from outside, through the real binary: words sent with --send land
// exactly as typed ones do, --status says where the player stands, and the
// socket answers its own user only.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "playback/reference_packing.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

// 01.flac, 02.flac and 03.flac: 20 s of distinct tones at 8 kHz, and what
// each becomes on the device.
std::vector<bytes_t> three_flac_files(const std::string& music)
{
    std::vector<bytes_t> each;
    for (int i = 1; i <= 3; ++i) {
        const std::string f = music + "/0" + std::to_string(i) + ".flac";
        const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=" + std::to_string(300 + 97 * i) +
                                ":sample_rate=8000:duration=20' -ac 2 -c:a flac -sample_fmt s16 -y " + shell_quote(f);
        EXPECT_EQ(run_command(cmd), 0) << cmd;
        each.push_back(reference_device_bytes(32, sample_kind_s16, ffmpeg_decode(f, "s16le")));
    }
    return each;
}

// A script step that gives the player `word` once `wait_for` has shown:
// typed on its standard input, or sent from outside.
script_step word_step(const std::string& wait_for, int delay_ms, const std::string& word, bool sent)
{
    script_step s;
    s.wait_for = wait_for;
    s.delay_ms = delay_ms;
    if (sent)
        s.outside = {"--send", word};
    else
        s.text = word + "\n";
    return s;
}

script_step status_step(const std::string& wait_for, int delay_ms = 0)
{
    script_step s;
    s.wait_for = wait_for;
    s.delay_ms = delay_ms;
    s.outside = {"--status"};
    return s;
}

// A socket file nobody listens on, as a player that crashed leaves it.
void leave_dead_socket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// Asks for the status until a player answers (it listens from before its
// first listing on), at most `limit_ms`.
outside_run status_once_listening(const player_run_options& o, int limit_ms)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        outside_run r = run_beside(o, {"--status"});
        if (r.exit_status == 0 ||
            std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit_ms))
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The player on a script that ends it once `end_marker` shows: the test
// drives it from outside meanwhile.
std::future<player_result> in_background(player_run_options o, const std::string& end_marker)
{
    o.script = {{end_marker, 0, "x\n"}};
    return std::async(std::launch::async, [o] { return run_player_binary(o); });
}

// How much of `expected` the device got before a pause's silence, which
// then lasts to the end of `sink` (a file paused and left); npos when the
// sink is not that.
size_t played_before_silence(const bytes_t& sink, const bytes_t& expected)
{
    const auto differ = std::mismatch(sink.begin(), sink.end(), expected.begin(), expected.end()).first;
    if (!std::all_of(differ, sink.end(), [](uint8_t b) { return b == 0; }))
        return std::string::npos;
    return size_t(differ - sink.begin());
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// Pause, next, seek and stop, once typed and once sent from outside: the
// device receives the same kind of stream and the console shows the same
// text. Pauses hold each file where the test can reach it before it ends.
TEST(RemoteControl, SentWordsLandAsTypedOnes)
{
    std::string shown[2];
    for (const bool sent : {false, true}) {
        SCOPED_TRACE(sent ? "sent" : "typed");
        temp_dir work;
        const std::string music = work / "music";
        make_dirs(music);
        const std::vector<bytes_t> each = three_flac_files(music);
        write_sink_settings(work.path(), music);
        player_run_options o;
        o.workdir = work.path();
        o.script = {{"> ", 0, "1\n"},
                    word_step("Bits per sample", 100, "b", sent),
                    word_step("", 100, "n", sent),
                    {"02.flac", 0, ""},
                    word_step("Bits per sample", 100, "b", sent),
                    status_step(""),
                    word_step("", 100, "15", sent),
                    {"03.flac", 0, ""},
                    word_step("Bits per sample", 100, "b", sent),
                    word_step("", 100, "s", sent),
                    status_step(""),
                    word_step("", 0, "foo", sent),
                    {"Unknown command: foo (h for help)", 0, "x\n"}};
        const player_result r = run_player_binary(o);
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        EXPECT_EQ(r.exit_status, 0) << r.err;

        // 01 paused and left, 02 from its start to the pause and again from
        // 15 s to its end, 03 paused and stopped.
        ASSERT_EQ(r.sink.size(), 3u);
        EXPECT_LT(played_before_silence(r.sink[0], each[0]), each[0].size());
        const bytes_t tail = tail_from(each[1], size_t(15 * 8000 * 8));
        ASSERT_GT(r.sink[1].size(), tail.size());
        EXPECT_TRUE(tail_from(r.sink[1], r.sink[1].size() - tail.size()) == tail);
        const bytes_t before_seek(r.sink[1].begin(), r.sink[1].end() - long(tail.size()));
        EXPECT_LT(played_before_silence(before_seek, each[1]), size_t(15 * 8000 * 8));
        EXPECT_LT(played_before_silence(r.sink[2], each[2]), each[2].size());

        ASSERT_EQ(r.outside.size(), sent ? 9u : 2u);
        for (const outside_run& run : r.outside) {
            EXPECT_EQ(run.exit_status, 0) << run.args[0] << ": " << run.err;
            EXPECT_EQ(run.err, "");
        }
        const std::string paused = r.outside[sent ? 3 : 0].out;
        EXPECT_EQ(paused.rfind("state: paused\nfile: " + music + "/02.flac\nposition: ", 0), 0u) << paused;
        EXPECT_NE(paused.find("\nlength: 20.000\nformat: PCM 16 bit\nrate: 8000\nchannels: 2\n"
                              "device_format: S32_LE\ndevice_rate: 8000\n"),
                  std::string::npos)
            << paused;
        EXPECT_EQ(r.outside[sent ? 7 : 1].out, "state: stopped\n");
        shown[sent] = replaced(r.out, work.path(), "<work>");
    }
    EXPECT_EQ(shown[1], shown[0]);
}

// A word sent while a typed one is half written waits for it: each runs
// whole. (Mixed, "lp" + "lp3" + "9" would be refused as unknown.) The sent
// word goes out once the typed half is in, and the rest is typed a second
// later; on a machine too busy to keep that order the words run one after
// the other all the same.
TEST(RemoteControl, TypedAndSentWordsNeverMix)
{
    temp_dir work;
    write_sink_settings(work.path(), "");
    player_run_options o;
    o.workdir = work.path();
    o.script = {{"> ", 0, "lp"}, {"", 1000, "9\n"}, {"Lines per page: 3", 0, "x\n"}};
    auto player = std::async(std::launch::async, [o] { return run_player_binary(o); });
    ASSERT_EQ(status_once_listening(o, 20000).exit_status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(run_beside(o, {"--send", "lp3"}).exit_status, 0);
    const player_result r = player.get();
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.out.find("Lines per page: 9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Lines per page: 3\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Unknown command"), std::string::npos) << r.err;
}

// Without a player, or with only the socket file a crashed one left, there
// is nobody to answer.
TEST(RemoteControl, WithoutAPlayerNobodyAnswers)
{
    temp_dir work;
    player_run_options o;
    o.workdir = work.path();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--send", "n"}, 1, "No player is running\n"},
        {{"--status"}, 1, "No player is running\n"},
        {{"--send", " "}, 2, "usage: tessaly"},
        {{"--status", "now"}, 2, "usage: tessaly"},
    };
    for (const bool dead_socket : {false, true}) {
        if (dead_socket)
            leave_dead_socket(work / "tessaly.sock");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args[0] + (dead_socket ? " beside a dead socket" : ""));
            const outside_run r = run_beside(o, c.args);
            EXPECT_EQ(r.exit_status, c.status);
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

// Another user reaches neither the socket file (mode 0600) nor, with the
// file opened to everyone, the player behind it (its credentials): no word
// of theirs runs ("x" would end the player), no state is told.
TEST(RemoteControl, AnotherUserIsRefused)
{
    if (const std::string why = run_as_unavailable("nobody"); !why.empty())
        GTEST_SKIP() << why;
    temp_dir work;
    ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);  // nobody may look for the socket
    write_sink_settings(work.path(), "");
    player_run_options o;
    o.workdir = work.path();
    auto player = in_background(o, "Lines per page: 5");
    ASSERT_EQ(status_once_listening(o, 20000).out, "state: stopped\n");

    struct stat st {};
    ASSERT_EQ(::stat((work / "tessaly.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto expect_refused = [&](const std::string& why) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"--send", "x"}, {"--status"}}) {
            const outside_run r = run_beside(o, args, "nobody");
            EXPECT_EQ(r.exit_status, 1) << args[0];
            EXPECT_EQ(r.err, why) << args[0];
            EXPECT_EQ(r.out, "");
        }
    };
    expect_refused("Cannot reach the player at tessaly.sock: Permission denied\n");
    ASSERT_EQ(::chmod((work / "tessaly.sock").c_str(), 0666), 0);
    expect_refused("The player refused: it runs as another user\n");
    // Still there to hear its own user.
    EXPECT_EQ(run_beside(o, {"--send", "lp5"}).exit_status, 0);
    const player_result r = player.get();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0);
}

// One player per socket: a socket left by a crashed player is replaced, a
// live player's is not taken (the second player says so and plays on
// without), a file in the way is left alone; the socket goes with its
// player.
TEST(RemoteControl, OneSocketPerPlayerAndAStaleOneIsReplaced)
{
    temp_dir work;
    const std::string run = work / "run";
    make_dirs(run);
    const std::string socket = run + "/tessaly.sock";
    leave_dead_socket(socket);
    write_sink_settings(work.path(), "");
    player_run_options o;
    o.workdir = work.path();
    o.env = {"XDG_RUNTIME_DIR=" + run};
    auto first = in_background(o, "Lines per page: 5");
    EXPECT_EQ(status_once_listening(o, 20000).out, "state: stopped\n");

    player_run_options second = o;
    second.script = {{"> ", 0, "x\n"}};
    const player_result r2 = run_player_binary(second);
    EXPECT_EQ(r2.exit_status, 0);
    EXPECT_NE(r2.err.find("No control from outside: another player listens at " + socket + "\n"), std::string::npos)
        << r2.err;
    EXPECT_EQ(run_beside(o, {"--send", "lp5"}).exit_status, 0);  // the first one still answers, and ends
    EXPECT_EQ(first.get().exit_status, 0);
    EXPECT_FALSE(file_exists(socket));

    write_file(socket, "not a socket");
    const player_result r3 = run_player_binary(second);
    EXPECT_EQ(r3.exit_status, 0);
    EXPECT_NE(r3.err.find("No control from outside: " + socket + " is in the way\n"), std::string::npos) << r3.err;
    EXPECT_EQ(read_text(socket), "not a socket");
}
