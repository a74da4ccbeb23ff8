// The console's transport requests and the playback thread's answer to them.
#include <gtest/gtest.h>

#include <thread>

#include "console/commands.hpp"
#include "console/console_plan.hpp"
#include "core/clock.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "core/settings.hpp"
#include "fake_input.hpp"
#include "library/cue_sheet.hpp"
#include "playback/playback_routines.hpp"
#include "playback/transport.hpp"
#include "reference_packing.hpp"
#include "sink_session.hpp"

namespace {

// Pretends a thread is playing so the console-side operations act.
struct fake_playing {
    fake_playing() { player.playing.store(1); }
    ~fake_playing()
    {
        player.playing.store(0);
        player.requests.paused = 0;
        player.requests.seek_target = -1;
        cue_sheet.cue_track_starts.clear();
    }
};

void set_elapsed(uint32_t ms)
{
    player.requests.paused = 0;
    player.start_time_ms = now_ms() - ms;
}

// The play clock after a word that set it to `expected_ms` at `word_at_ms`
// (now_ms() taken just before the word): that, plus the time since, however
// long a machine busy with other work made it.
void expect_clock(uint32_t expected_ms, uint32_t word_at_ms)
{
    const uint32_t clock = elapsed_ms();
    const uint32_t since = now_ms() - word_at_ms;
    EXPECT_GE(clock + 1, expected_ms);
    EXPECT_LE(clock, expected_ms + since + 1);
}

}  // namespace

// The cue words of the console, through to the thread's seek target.
TEST(Transport, CueJumpSetsTheTargetAndClockOnlyForExistingTracks)
{
    fake_playing p;
    player.requests.seek_target = -1;
    run_transport_command(".2");
    EXPECT_EQ(player.requests.seek_target, -1);
    cue_sheet.cue_track_starts = {0, 4614, 9375};  // cue frames: 0, 61.52 s, 125 s
    player.requests.paused = 1;
    const uint32_t word_at = now_ms();
    run_transport_command(".2");
    EXPECT_EQ(player.requests.seek_target, 4614 * ticks_per_cue_frame);
    EXPECT_EQ(player.requests.paused, 0);
    expect_clock(61520, word_at);
    // Numbers that name no track. (".-1" is the relative ".-", which names
    // track 1 once a millisecond has passed since the jump: relative words
    // are tested with the clock held, in the console's transport tests.)
    for (const char* bad : {".0", ".4", ".999", ".1001"}) {
        player.requests.seek_target = -1;
        run_transport_command(bad);
        EXPECT_EQ(player.requests.seek_target, -1) << bad;
    }
}

TEST(Transport, SeekAcceptsOnlyTargetsWithinTheLength)
{
    fake_playing p;
    player.track_length_s = 100;
    player.track_length_ms = 100000;
    struct row {
        int64_t target;
        bool accepted;
    } rows[] = {{0, true}, {99, true}, {100, false}, {-1, false}, {90, true}, {5000000000LL, false}};
    for (const row& r : rows) {
        player.requests.seek_target = -1;
        player.requests.paused = 1;
        const uint32_t word_at = now_ms();
        EXPECT_EQ(request_seek(console_session(), r.target), r.accepted) << r.target;
        if (r.accepted) {
            EXPECT_EQ(player.requests.seek_target, r.target * ticks_per_second);
            EXPECT_EQ(player.requests.paused, 0);
            expect_clock(uint32_t(r.target * 1000), word_at);
        } else {
            EXPECT_EQ(player.requests.seek_target, -1);
        }
    }
}

TEST(Transport, PauseFreezesTheClockAndResumeCutsThePauseOut)
{
    fake_playing p;
    set_elapsed(10000);
    toggle_pause(console_session());
    ASSERT_EQ(player.requests.paused, 1);
    const uint32_t frozen = elapsed_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(elapsed_ms(), frozen);
    const uint32_t resumed_at = now_ms();
    toggle_pause(console_session());
    EXPECT_EQ(player.requests.paused, 0);
    expect_clock(frozen, resumed_at);
}

TEST(Transport, RequestsWithoutAThreadChangeNothing)
{
    player.playing.store(0);
    player.requests.paused = 0;
    toggle_pause(console_session());
    EXPECT_EQ(player.requests.paused, 0);
    player.requests.stop = 0;
    request_stop(console_session());
    EXPECT_EQ(player.requests.stop, 0);
    player.requests.seek_target = -1;
    jump_to(console_session(), 1);
    EXPECT_EQ(player.requests.seek_target, -1);
}

TEST(Transport, NextAndPreviousRestartOnTheNeighbouringEntry)
{
    sink_session sink;
    settings.buffer_time = 40000;
    std::map<std::string, fake_stream> streams;
    for (int i = 0; i < 3; ++i) {
        fake_stream s;
        s.format = {44100, 2, 0, 0, 24, 0, {}};
        s.kind = sample_kind_s32;
        s.data = ramp_s32(44100 * 2, 2, 30 + i);
        streams["/t/" + std::to_string(i) + ".flac"] = s;
    }
    install_fake_input(streams);
    set_playlist({"/t/0.flac", "/t/1.flac", "/t/2.flac"}, 1);
    player.capabilities.pcm_format = sample_format::s32_le;
    player.requests.paused = 1;  // holds each file in its output cycles
    start_playback(plan_for(full_memory_in(sample_format::s32_le)), console_inputs(), console_session());
    ASSERT_TRUE(wait_until([] { return is_playing(); }));
    run_transport_command("p");
    EXPECT_EQ(player.queue.index, 0);
    ASSERT_TRUE(wait_until([] { return is_playing(); }));
    run_transport_command("p");  // on the first entry: stops and starts nothing
    EXPECT_FALSE(is_playing());
    EXPECT_EQ(player.queue.index, 0);

    sink.clear();
    set_playlist({"/t/0.flac", "/t/1.flac", "/t/2.flac"}, 1);
    player.requests.paused = 1;
    start_playback(plan_for(full_memory_in(sample_format::s32_le)), console_inputs(), console_session());
    ASSERT_TRUE(wait_until([] { return is_playing(); }));
    run_transport_command("n");
    EXPECT_EQ(player.queue.index, 2);
    ASSERT_TRUE(wait_until([] { return is_playing(); }));
    player.requests.paused = 0;
    ASSERT_TRUE(wait_until([] { return !is_playing(); }));
    // The last entry played whole after whatever of entry 1 was sent.
    const bytes_t out = sink.all();
    const bytes_t& last = streams["/t/2.flac"].data;
    ASSERT_GE(out.size(), last.size());
    EXPECT_TRUE(tail_from(out, out.size() - last.size()) == last);
    remove_fake_input();
}

// A pause that reaches a thread as it ends (typed as the last frames drain,
// or here before its only entry turns out unreadable) must not hold the next
// file chosen: that one plays whole without a word.
TEST(Transport, AThreadThatEndsLeavesNoPauseForTheNextFile)
{
    sink_session sink;
    settings.buffer_time = 40000;
    fake_stream s;
    s.format = {44100, 2, 0, 0, 24, 0, {}};
    s.kind = sample_kind_s32;
    s.data = ramp_s32(4410, 2, 7);
    install_fake_input({{"/t/a.flac", s}});
    player.capabilities.pcm_format = sample_format::s32_le;
    const auto thread_ended = [] {
        return player.playback_thread == 0 && !is_playing() && player.requests.paused == 0;
    };

    set_playlist({"/t/missing.flac"}, 0);
    player.requests.paused = 1;
    start_playback(plan_for(full_memory_in(sample_format::s32_le)), console_inputs(), console_session());
    ASSERT_TRUE(wait_until(thread_ended));

    set_playlist({"/t/a.flac"}, 0);
    start_playback(plan_for(full_memory_in(sample_format::s32_le)), console_inputs(), console_session());
    // start_playback marks the thread as running before it exists.
    ASSERT_TRUE(wait_until(thread_ended));
    EXPECT_TRUE(sink.all() == s.data);
    remove_fake_input();
}
