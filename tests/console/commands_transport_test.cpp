// The transport words in the console thread, with the shared record set up
// as a playing thread would leave it (no thread runs: only the console's
// side of each hand-off is exercised).
#include <gtest/gtest.h>

#include <string>

#include "console/commands.hpp"
#include "core/clock.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "library/cue_sheet.hpp"

namespace {

struct playing_state {
    playing_state(int32_t length_s, uint32_t elapsed_ms)
    {
        player.playing.store(1, std::memory_order_release);
        player.playback_thread = pthread_self();
        player.requests.paused = 0;
        player.requests.seek_target = -1;
        player.track_length_s = length_s;
        player.track_length_ms = int64_t(length_s) * 1000;
        player.start_time_ms = now_ms() - elapsed_ms;
    }
    ~playing_state()
    {
        player.playing.store(0, std::memory_order_release);
        player.playback_thread = 0;
        player.requests.paused = 0;
        player.requests.seek_target = -1;
    }
};

struct outputs {
    std::string out, err;
};

outputs run_word(const std::string& word)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_transport_command(word);
    return {testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

// Elapsed seconds by the console clock, as the display shows them.
uint32_t elapsed_s()
{
    const uint32_t reference = player.requests.paused ? uint32_t(player.pause_time_ms) : now_ms();
    return (reference - player.start_time_ms) / 1000u;
}

}  // namespace

TEST(TransportWords, SeeksAsTable)
{
    struct row {
        const char* word;
        int32_t target;   // -1: refused, nothing changes
        bool shows_time;
    };
    const row rows[] = {
        {"90", 90, false},   {"1.30", 90, false}, {"1:30", 90, false}, {"+30", 40, true},
        {"-10", 0, true},    {"-11", -1, false},  {"+", 10, true},     {"119", 119, false},
        {"120", -1, false},  {"1x", -1, false},   {"di", -1, false},   {"+110", -1, false},
    };
    for (const row& r : rows) {
        playing_state state(120, 10500);
        player.requests.paused = 1;
        player.pause_time_ms = now_ms();
        const uint32_t start_before = player.start_time_ms;
        const outputs o = run_word(r.word);
        EXPECT_EQ(o.out, "\n> ") << r.word;
        EXPECT_EQ(player.requests.seek_target, r.target < 0 ? -1 : r.target * ticks_per_second) << r.word;
        if (r.target >= 0) {
            EXPECT_EQ(player.requests.paused, 0) << r.word << ": a seek ends the pause";
            EXPECT_EQ(elapsed_s(), uint32_t(r.target)) << r.word;
        } else {
            EXPECT_EQ(player.requests.paused, 1) << r.word;
            EXPECT_EQ(player.start_time_ms, start_before) << r.word;
        }
        EXPECT_EQ(o.err.rfind("time ", 0) == 0, r.shows_time) << r.word << ": " << o.err;
    }
}

TEST(TransportWords, CueJumps)
{
    cue_set_album(cue_sheet, "", "", "");
    cue_add_track(cue_sheet, "a", 0);
    cue_add_track(cue_sheet, "b", 100);
    cue_add_track(cue_sheet, "c", 200);
    struct row {
        const char* word;
        uint32_t elapsed_ms;
        int32_t target;
    };
    const row rows[] = {
        {".2", 5000, 100},    {".3", 5000, 200},  {".4", 5000, -1},   {".0", 5000, -1},
        {".+", 150500, 200},  {".-", 150500, 0},  {".+", 250000, -1}, {".-", 50000, -1},
        {".+", 100000, -1},   // exactly on a start: no current track
    };
    for (const row& r : rows) {
        playing_state state(300, r.elapsed_ms);
        // Paused, the clock stands still: the instant of each row is exact
        // however slowly the test runs (a millisecond more moves the row on
        // a track start into the track).
        player.requests.paused = 1;
        player.pause_time_ms = player.start_time_ms + r.elapsed_ms;
        const outputs o = run_word(r.word);
        EXPECT_EQ(o.out, "\n> ") << r.word;
        EXPECT_EQ(player.requests.seek_target, r.target < 0 ? -1 : r.target * ticks_per_second)
            << r.word << " at " << r.elapsed_ms;
        if (r.target >= 0) {
            EXPECT_EQ(elapsed_s(), uint32_t(r.target)) << r.word;
        }
    }
    cue_clear();
    playing_state state(300, 5000);
    run_word(".+");
    EXPECT_EQ(player.requests.seek_target, -1) << "no cue sheet";
}

// A live stream has no length: every seek and cue jump is refused with one
// line and changes nothing; a word that is no seek stays silent.
TEST(TransportWords, ALiveStreamRefusesSeeksWithOneLine)
{
    cue_set_album(cue_sheet, "", "", "");
    cue_add_track(cue_sheet, "a", 0);
    cue_add_track(cue_sheet, "b", 100);
    const struct {
        const char* word;
        bool refused;
    } rows[] = {{"90", true}, {"+30", true}, {"-5", true}, {"1:30", true}, {".2", true}, {".+", true}, {"1x", false}};
    for (const auto& r : rows) {
        playing_state state(356400, 20000);
        player.stream_live = 1;
        const uint32_t start_before = player.start_time_ms;
        const outputs o = run_word(r.word);
        EXPECT_EQ(o.out, r.refused ? "\nNo seeking in a live stream\n\n> " : "\n> ") << r.word;
        EXPECT_EQ(o.err, "") << r.word;
        EXPECT_EQ(player.requests.seek_target, -1) << r.word;
        EXPECT_EQ(player.start_time_ms, start_before) << r.word;
    }
    player.stream_live = 0;
    cue_clear();
}

TEST(TransportWords, PauseAndResumeKeepTheClock)
{
    playing_state state(300, 20000);
    run_word("b");
    EXPECT_EQ(player.requests.paused, 1);
    EXPECT_EQ(elapsed_s(), 20u);
    // As if the pause began 10 s ago, 20 s into the file.
    player.pause_time_ms = now_ms() - 10000;
    player.start_time_ms = now_ms() - 30000;
    EXPECT_EQ(run_word("t").err, "time 00:20");
    run_word("B");
    EXPECT_EQ(player.requests.paused, 0);
    EXPECT_EQ(elapsed_s(), 20u);
}
