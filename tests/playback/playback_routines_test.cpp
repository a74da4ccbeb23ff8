// The playback routines in-process, against streams of a fake input and the
// file sink: every width, input layout, access mode and memory mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "console/console_plan.hpp"
#include "core/settings.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "fake_input.hpp"
#include "playback/playback_routines.hpp"
#include "reference_packing.hpp"
#include "sink_session.hpp"

namespace {

using routine_t = routine_choice;

// A routine under test, the width in bits of the samples it sends to the device, and whether the
// tests set settings.direct_input; the width picks the reference packing and scales every seek
// offset.
struct family_case {
    const char* name;
    routine_t routine;
    int width;
    bool direct;
};

// Each of the three device widths with each of the two routines; the suite names its cases from
// name.
const family_case families[] = {
    {"FullMemory32", full_memory_in(sample_format::s32_le), 32, false},
    {"FullMemory24", full_memory_in(sample_format::s24_3le), 24, false},
    {"FullMemory16", full_memory_in(sample_format::s16_le), 16, false},
    {"DirectInput32", direct_input_in(sample_format::s32_le), 32, true},
    {"DirectInput24", direct_input_in(sample_format::s24_3le), 24, true},
    {"DirectInput16", direct_input_in(sample_format::s16_le), 16, true},
};

// The ramp is picked by kind, and the seed makes files differ. bits_per_sample is 16 only for s16;
// s32 and float streams both report 24.
fake_stream make_stream(int kind, int frames, int channels, int rate, int seed)
{
    fake_stream s;
    s.format.sample_rate = rate;
    s.format.channels = channels;
    s.format.bits_per_sample = kind == sample_kind_s16 ? 16 : 24;
    s.kind = kind;
    s.data = kind == sample_kind_s16 ? ramp_s16(frames, channels, seed)
             : kind == sample_kind_s32 ? ramp_s32(frames, channels, seed)
                                       : ramp_f32(frames, channels, seed);
    return s;
}

// gtest builds a new fixture for each test, so sink starts empty every time, and TearDown removes
// the fake input the test installed.
class Routines : public ::testing::TestWithParam<family_case> {
protected:
    void TearDown() override { remove_fake_input(); }
    sink_session sink;
};

}  // namespace

// Two access modes times three input kinds gives six runs. Each plays one 70001-frame stereo file,
// and its output must equal the reference packing byte for byte.
TEST_P(Routines, EveryInputLayoutAndAccessModeIsBytePerfect)
{
    const family_case& f = GetParam();
    for (int access : {0, 1}) {
        for (int kind : {sample_kind_s16, sample_kind_s32, sample_kind_float}) {
            SCOPED_TRACE("access " + std::to_string(access) + " kind " + std::to_string(kind));
            // A session of its own per pass, so files() holds only this pass's output and must
            // hold exactly one file.
            sink_session fresh;
            settings.access_mode = access;
            settings.direct_input = f.direct;
            // The seed is the kind, so each kind gets its own ramp.
            const fake_stream s = make_stream(kind, 70001, 2, 48000, kind);
            install_fake_input({{"/a.flac", s}});
            set_playlist({"/a.flac"}, 0);
            ASSERT_TRUE(run_routine(f.routine));
            const std::vector<bytes_t> files = fresh.files();
            ASSERT_EQ(files.size(), 1u);
            // The whole output is compared as one vector; on failure only its size is printed.
            EXPECT_TRUE(files[0] == reference_device_bytes(f.width, kind, s.data))
                << "sink " << files[0].size() << " bytes";
            EXPECT_FALSE(is_playing());
        }
    }
}

// Four files, each 111 frames longer than the last. The list starts at entry 1, so entry 0 must
// not reach the sink.
TEST_P(Routines, PlaysThePlayListInOrderFromTheChosenEntry)
{
    const family_case& f = GetParam();
    settings.direct_input = f.direct;
    std::map<std::string, fake_stream> streams;
    bytes_t expected;
    for (int i = 0; i < 4; ++i) {
        fake_stream s = make_stream(sample_kind_s32, 20000 + 111 * i, 2, 44100, 10 + i);
        // Entry 0 is skipped because set_playlist starts at index 1.
        if (i >= 1) {
            const bytes_t b = reference_device_bytes(f.width, s.kind, s.data);
            expected.insert(expected.end(), b.begin(), b.end());
        }
        streams["/d/" + std::to_string(i) + ".flac"] = s;
    }
    install_fake_input(streams);
    set_playlist({"/d/0.flac", "/d/1.flac", "/d/2.flac", "/d/3.flac"}, 1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(run_routine(f.routine));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sink.all() == expected);
    // Full Memory configures the device per file; Direct Input keeps it open
    // across files of one format.
    EXPECT_EQ(sink.files().size(), f.direct ? 1u : 3u);
    // The queue ends on the last entry.
    EXPECT_EQ(player.queue.index, 3);
    // After the list is done, stderr ends with a newline and the idle prompt.
    EXPECT_EQ(err.substr(err.size() - 3), "\n> ");
}

// The seek target is set before the routine starts. At 2 s and 48000 Hz stereo,
// 2*48000*2*(width/8) bytes are skipped; for width 24 that is 576000 bytes.
TEST_P(Routines, SeekTargetPendingAtStartPlaysFromThere)
{
    const family_case& f = GetParam();
    settings.direct_input = f.direct;
    const fake_stream s = make_stream(sample_kind_s16, 48000 * 5, 2, 48000, 3);
    install_fake_input({{"/s.flac", s}});
    set_playlist({"/s.flac"}, 0);
    player.requests.seek_target = 2 * ticks_per_second;
    ASSERT_TRUE(run_routine(f.routine));
    const bytes_t device = reference_device_bytes(f.width, s.kind, s.data);
    EXPECT_TRUE(sink.all() == tail_from(device, size_t(2) * 48000 * 2 * (f.width / 8)));
    // Once the seek is taken, the target is reset to -1.
    EXPECT_EQ(player.requests.seek_target, -1);
    if (f.direct) {
        // With Direct Input, the input itself is asked to seek to frame 96000.
        EXPECT_EQ(fake_log().seek_frames, std::vector<int64_t>{2 * 48000});
    }
}

// A target equal to the length plays the whole file, clears the target, and asks the input for no
// seek.
TEST_P(Routines, SeekAtOrBeyondTheLengthIsDropped)
{
    const family_case& f = GetParam();
    settings.direct_input = f.direct;
    const fake_stream s = make_stream(sample_kind_s32, 44100 * 3, 2, 44100, 4);
    install_fake_input({{"/s.flac", s}});
    set_playlist({"/s.flac"}, 0);
    player.requests.seek_target = 3 * ticks_per_second;  // the length is exactly 3 s
    ASSERT_TRUE(run_routine(f.routine));
    EXPECT_TRUE(sink.all() == reference_device_bytes(f.width, s.kind, s.data));
    EXPECT_EQ(player.requests.seek_target, -1);
    EXPECT_TRUE(fake_log().seek_frames.empty());
}

// Playback starts paused. Once more than 64 KiB has reached the sink, the callback unpauses. The
// output must then be zero bytes followed by the complete file.
TEST_P(Routines, PauseInsertsSilenceAndLosesNothing)
{
    const family_case& f = GetParam();
    for (int access : {0, 1}) {
        SCOPED_TRACE(access);
        sink_session fresh;
        settings.direct_input = f.direct;
        settings.access_mode = access;
        // A small buffer, so the output cycles write often while paused.
        settings.buffer_time = 20000;
        // 16-bit input leaves converted samples in the scratch area in the
        // 32-bit member; the silence must not come from there.
        const fake_stream s = make_stream(sample_kind_s16, 9000, 2, 44100, 5);
        install_fake_input({{"/p.flac", s}});
        set_playlist({"/p.flac"}, 0);
        player.requests.paused = 1;
        // run_routine takes a callback that runs while the routine plays; here it waits on the
        // sink's size.
        ASSERT_TRUE(run_routine(f.routine, [&] {
            ASSERT_TRUE(wait_until([&] { return fresh.size_now() > 64 * 1024; }));
            player.requests.paused = 0;
        }));
        const bytes_t out = fresh.all();
        const bytes_t device = reference_device_bytes(f.width, s.kind, s.data);
        ASSERT_GT(out.size(), device.size() + 64 * 1024);
        // Everything beyond the file's own length is the inserted silence, and it all lies at the
        // front.
        const size_t silence = out.size() - device.size();
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + long(silence), [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(tail_from(out, silence) == device);
    }
}

// A 60-second file is held by a pause until the thread reports it is playing. Then stop is set and
// the pause lifted.
TEST_P(Routines, StopEndsTheThreadWithoutTheIdlePrompt)
{
    const family_case& f = GetParam();
    settings.direct_input = f.direct;
    settings.buffer_time = 50000;
    const fake_stream s = make_stream(sample_kind_s32, 44100 * 60, 2, 44100, 6);
    install_fake_input({{"/long.flac", s}, {"/next.flac", s}});
    set_playlist({"/long.flac", "/next.flac"}, 0);
    player.requests.paused = 1;  // keeps the thread in its output cycles
    testing::internal::CaptureStderr();
    ASSERT_TRUE(run_routine(f.routine, [&] {
        ASSERT_TRUE(wait_until([] { return is_playing(); }));
        player.requests.stop = 1;
        player.requests.paused = 0;
    }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(is_playing());
    // The thread consumes the stop request. The index stays 0, so the next entry was never
    // reached.
    EXPECT_EQ(player.requests.stop, 0);
    EXPECT_EQ(player.queue.index, 0);
    EXPECT_EQ(err.find("\n> "), std::string::npos) << err;
    // The sink holds less than the whole file.
    EXPECT_LT(sink.all().size(), reference_device_bytes(f.width, s.kind, s.data).size());
}

// Only /ok.flac is installed, so the entries before and after it cannot be opened.
TEST_P(Routines, UnopenableFilesArePassedOverAndTheListGoesOn)
{
    const family_case& f = GetParam();
    settings.direct_input = f.direct;
    const fake_stream s = make_stream(sample_kind_s32, 3000, 2, 44100, 7);
    install_fake_input({{"/ok.flac", s}});
    set_playlist({"/missing.flac", "/ok.flac", "/gone.flac"}, 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(run_routine(f.routine));
    // Stdout is captured only to keep it out of the test log; it is discarded.
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\nCannot play /missing.flac: not a file the player can read\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\nCannot play /gone.flac: not a file the player can read\n"), std::string::npos) << err;
    // 26 is the length of this final message with its prompt.
    EXPECT_EQ(err.substr(err.size() - 26), "\nNo file left to play.\n\n> ") << err;
    EXPECT_FALSE(is_playing());
    EXPECT_TRUE(sink.all() == reference_device_bytes(f.width, s.kind, s.data));
    // The index ends on the last entry even though that entry failed.
    EXPECT_EQ(player.queue.index, 2);
}

// The thread reaches the requests and the queue only through the session
// it is handed. With the shared record asking for a stop, holding another
// seek and naming another file, a thread handed objects of its own plays
// their queue to its end from their seek and leaves the record's as they
// were.
TEST_P(Routines, TheThreadActsOnlyOnTheSessionItIsHanded)
{
    // The shared record is given a stop request, a 1 s seek and /shared.flac. The session handed
    // to the thread has its own 2 s seek and a queue of a then b, chosen at entry 0.
    const family_case& f = GetParam();
    settings.direct_input = f.direct;
    const fake_stream a = make_stream(sample_kind_s32, 44100 * 3, 2, 44100, 8);
    const fake_stream b = make_stream(sample_kind_s32, 5000, 2, 44100, 9);
    install_fake_input({{"/own/a.flac", a}, {"/own/b.flac", b}, {"/shared.flac", b}});
    set_playlist({"/shared.flac"}, 0);
    player.requests.stop = 1;
    player.requests.seek_target = ticks_per_second;

    transport_requests requests;
    requests.seek_target = 2 * ticks_per_second;
    const auto queue = std::make_unique<play_queue>();
    // Entries are written with snprintf, which bounds them to path_capacity.
    std::snprintf(queue->entries[0], path_capacity, "/own/a.flac");
    std::snprintf(queue->entries[1], path_capacity, "/own/b.flac");
    queue->count = 2;
    // The queue must accept entry 0 before the run.
    ASSERT_TRUE(queue->choose(0));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // run_playback is called directly, with the routine's plan, no console input, and the private
    // requests and queue.
    run_playback(plan_for(f.routine), console_inputs(), {requests, *queue});
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();

    // a plays from 2 s, so 2*44100*2*(width/8) bytes are dropped from it (705600 for width 32),
    // and all of b follows.
    bytes_t expected = tail_from(reference_device_bytes(f.width, a.kind, a.data), size_t(2) * 44100 * 2 * (f.width / 8));
    const bytes_t second = reference_device_bytes(f.width, b.kind, b.data);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_TRUE(sink.all() == expected);
    EXPECT_EQ(queue->index, 1);
    // Only the private seek target is consumed.
    EXPECT_EQ(requests.seek_target, -1);
    // The shared record's seek, stop, index and path are just as the test set them.
    EXPECT_EQ(player.requests.seek_target, ticks_per_second);
    EXPECT_EQ(player.requests.stop, 1);
    EXPECT_EQ(player.queue.index, 0);
    EXPECT_STREQ(player.queue.current_path, "/shared.flac");
}

// Each case is named from its name field.
INSTANTIATE_TEST_SUITE_P(Families, Routines, ::testing::ValuesIn(families),
                         [](const auto& info) { return std::string(info.param.name); });
