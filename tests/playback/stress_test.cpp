// Hundreds of transport and start commands in quick succession through the
// real binary, in both memory modes and during Full Memory loads; afterwards
// the player still plays a file bit-exact and exits cleanly. Under the
// AddressSanitizer build LeakSanitizer checks the process at its exit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference_packing.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

void make_flac(const std::string& path, double seconds, int rate, int seed)
{
    const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=" + std::to_string(200 + 111 * seed) +
                            ":sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) +
                            "' -af 'pan=stereo|c0=c0|c1=-0.5*c0' -c:a flac -sample_fmt s16 -y " + shell_quote(path);
    ASSERT_EQ(run_command(cmd), 0) << cmd;
}

// Words that are safe in both command sets: while stopped the transport
// words are ignored entry choices, while playing the entry numbers and the
// mode words are ignored seeks ("1" and "2" are seeks to 1 s and 2 s). No
// word may choose entry 0, "..": a cue jump such as ".2" would while stopped.
std::vector<std::string> chaos(unsigned seed, int count)
{
    static const std::vector<std::pair<const char*, int>> words = {
        {"s", 6}, {"n", 6}, {"p", 6}, {"b", 6}, {"1", 8}, {"2", 5}, {"3", 3}, {"+1", 4}, {"-1", 4},
        {"0:01", 3}, {"t", 3}, {"i", 1}, {"di", 2}, {"fm", 2}, {"c", 1},
    };
    std::vector<int> weights;
    for (const auto& w : words)
        weights.push_back(w.second);
    std::mt19937 rng(seed);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(words[size_t(pick(rng))].first);
    return out;
}

TEST(Stress, HundredsOfQuickCommandsThenABitExactPlayInBothModes)
{
    temp_dir work;
    const std::string music = work / "music";
    make_dirs(music);
    // The first file is long and wide so that its Full Memory load takes a
    // while and commands land in it.
    make_flac(music + "/01.flac", 20, 96000, 1);
    make_flac(music + "/02.flac", 1.5, 44100, 2);
    make_flac(music + "/03.flac", 1.0, 44100, 3);
    const bytes_t expected = reference_device_bytes(32, sample_kind_s16, ffmpeg_decode(music + "/03.flac", "s16le"));

    write_sink_settings(work.path(), music);

    std::vector<script_step> script{{"> ", 0, "fm\n"}};
    std::mt19937 delays(7);
    int n = 0;
    for (const char* mode : {"fm", "di"}) {
        script.push_back({"", 0, std::string(mode) + "\n"});
        // Start the long file and fire at once, while it loads.
        script.push_back({"", 0, "1\n"});
        for (const std::string& word : chaos(unsigned(11 + n++), 200))
            script.push_back({"", int(delays() % 25), word + "\n"});
        script.push_back({"", 0, "s\n"});
    }
    script.push_back({"", 0, "s\n"});
    // Then one undisturbed play of the last file in each mode.
    for (const char* mode : {"fm", "di"}) {
        wait_until_stopped(script, std::string("lp") + (mode[0] == 'f' ? "7" : "8"),
                           std::string("Lines per page: ") + (mode[0] == 'f' ? "7" : "8"));
        script.push_back({"", 0, std::string(mode) + "\n"});
        script.push_back({"", 0, "3\n"});
    }
    wait_until_stopped(script, "lp9", "Lines per page: 9");
    script.push_back({"", 0, "x\n"});

    player_run_options o;
    o.workdir = work.path();
    o.script = std::move(script);
    o.timeout_ms = 120000;
    const player_result r = run_player_binary(o);
    ASSERT_FALSE(r.timed_out) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    ASSERT_GE(r.sink.size(), 2u);
    EXPECT_TRUE(r.sink[r.sink.size() - 2] == expected) << r.sink[r.sink.size() - 2].size() << " vs " << expected.size();
    EXPECT_TRUE(r.sink.back() == expected) << r.sink.back().size() << " vs " << expected.size();
}

}  // namespace

namespace {

// A word typed while a new thread is still opening its file belongs to the
// set its open decides: "di" right after choosing a file that Full Memory
// already holds must not free the buffer the thread is about to play.
TEST(Stress, ModeWordTypedWhileAThreadOpensDoesNotPullItsBuffer)
{
    temp_dir work;
    const std::string music = work / "music";
    make_dirs(music);
    make_flac(music + "/01.flac", 0.5, 44100, 4);
    const bytes_t expected = reference_device_bytes(32, sample_kind_s16, ffmpeg_decode(music + "/01.flac", "s16le"));
    write_sink_settings(work.path(), music);

    std::vector<script_step> script{{"> ", 0, "fm\n"}, {"", 0, "1\n"}};
    wait_until_stopped(script);
    // The mode word at delays that land before, in and after the open.
    const std::vector<int> delays = {0, 1, 2, 3, 4, 5, 6, 8, 10, 13, 16, 20};
    for (size_t i = 0; i < delays.size(); ++i) {
        script.push_back({"", 0, "1\n"});
        script.push_back({"", delays[i], "di\n"});
        const std::string lines = std::to_string(10 + i);
        wait_until_stopped(script, "lp" + lines, "Lines per page: " + lines);
        script.push_back({"", 0, "fm\n"});
    }
    script.push_back({"", 0, "x\n"});

    player_run_options o;
    o.workdir = work.path();
    o.script = std::move(script);
    o.timeout_ms = 60000;
    const player_result r = run_player_binary(o);
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(r.sink.size(), 13u);
    for (const bytes_t& played : r.sink)
        EXPECT_TRUE(played == expected) << played.size() << " vs " << expected.size();
}

}  // namespace
