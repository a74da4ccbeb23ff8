// Loading, reuse, memory and silence behaviours of the playback routines
// beyond the plain byte path.
#include <gtest/gtest.h>
#include <alsa/asoundlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "console/console_plan.hpp"
#include "core/settings.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "fake_input.hpp"
#include "playback/memory_budget.hpp"
#include "playback/loaded_music.hpp"
#include "playback/playback_routines.hpp"
#include "reference_packing.hpp"
#include "sink_session.hpp"
#include "support/player_run.hpp"
#include "support/temp_dir.hpp"

namespace {

fake_stream words_stream(int frames, int channels, int rate, int seed)
{
    fake_stream s;
    s.format = {rate, channels, 0, 0, 24, 0, {}};
    s.kind = sample_kind_s32;
    s.data = ramp_s32(frames, channels, seed);
    return s;
}

struct FullMemory : ::testing::Test {
    void TearDown() override { remove_fake_input(); }
    sink_session sink;
};

std::string play_capturing_stderr(routine_choice routine)
{
    testing::internal::CaptureStderr();
    const bool ended = run_routine(routine);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended);
    return err;
}

}  // namespace

TEST_F(FullMemory, ShortLoadPlaysOnlyWhatArrivedAndIsLoadedAgainNextTime)
{
    fake_stream s = words_stream(44100, 2, 44100, 1);
    s.fail_after = 8 * 30000;  // the decoder gives up after 30,000 frames
    install_fake_input({{"/short.flac", s}});
    const bytes_t loaded(s.data.begin(), s.data.begin() + 8 * 30000);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        sink.clear();
        set_playlist({"/short.flac"}, 0);
        fake_log() = {};
        ASSERT_TRUE(run_routine(full_memory_in(sample_format::s32_le)));
        EXPECT_TRUE(sink.all() == reference_device_bytes(32, s.kind, loaded)) << sink.all().size();
        EXPECT_GT(fake_log().reads, 0);  // never served from memory
    }
}

// A stop during the load ends it at its next read, whatever is left to
// load (a damaged file may decode without end): the thread ends, nothing
// reaches the device, and the part loaded is not taken for the file.
TEST_F(FullMemory, StopDuringTheLoadEndsItAndPlaysNothing)
{
    fake_stream s = words_stream(44100 * 20, 2, 44100, 1);  // 28 reads of 256 KiB
    s.read_delay_ms = 100;
    install_fake_input({{"/slow.flac", s}});
    set_playlist({"/slow.flac"}, 0);
    testing::internal::CaptureStderr();
    // The load takes 2.8 s; a stop a third of a second in (the log is not
    // looked at while the thread writes it).
    const bool ended = run_routine(full_memory_in(sample_format::s32_le), [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        player.requests.stop = 1;
    });
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended);
    EXPECT_LT(fake_log().reads, 10);
    EXPECT_EQ(sink.size_now(), 0u);
    EXPECT_STREQ(music_in_memory().path, "");
}

TEST_F(FullMemory, SameFileAgainIsServedFromMemoryWithoutProgress)
{
    // Just over 16 MiB of stream, so the first load shows one ".".
    const fake_stream s = words_stream((16 << 20) / 8 + 1000, 2, 96000, 2);
    install_fake_input({{"/big.flac", s}});
    const bytes_t expected = reference_device_bytes(24, s.kind, s.data);
    set_playlist({"/big.flac"}, 0);
    std::string err = play_capturing_stderr(full_memory_in(sample_format::s24_3le));
    EXPECT_EQ(std::count(err.begin(), err.end(), '.'), 1) << err;
    EXPECT_TRUE(sink.all() == expected);

    sink.clear();
    set_playlist({"/big.flac"}, 0);
    fake_log() = {};
    err = play_capturing_stderr(full_memory_in(sample_format::s24_3le));
    EXPECT_EQ(err.find('.'), std::string::npos);
    EXPECT_EQ(fake_log().reads, 0);
    EXPECT_EQ(fake_log().opens, 1);  // opened once for its format
    EXPECT_EQ(fake_log().closes, 1);
    EXPECT_TRUE(sink.all() == expected);
}

TEST_F(FullMemory, ChangedDsdOutputSettingsLoadTheSamePathAgain)
{
    const fake_stream s = words_stream(5000, 2, 44100, 3);
    install_fake_input({{"/x.dsf", s}});
    struct change {
        int dsd_mode, dsd_pcm_rate;
        bool reloads;
    } changes[] = {{0, 44100, false}, {1, 44100, true}, {1, 44100, false}, {0, 88200, true}, {0, 44100, true}};
    set_playlist({"/x.dsf"}, 0);
    ASSERT_TRUE(run_routine(full_memory_in(sample_format::s32_le)));
    for (const change& c : changes) {
        SCOPED_TRACE(c.dsd_mode * 1000000 + c.dsd_pcm_rate);
        settings.dsd_mode = c.dsd_mode;
        settings.dsd_pcm_rate = c.dsd_pcm_rate;
        set_playlist({"/x.dsf"}, 0);
        fake_log() = {};
        ASSERT_TRUE(run_routine(full_memory_in(sample_format::s32_le)));
        EXPECT_EQ(fake_log().reads > 0, c.reloads);
    }
}

TEST_F(FullMemory, MoreThanTheMachineHasTakesTheAllocationErrorPath)
{
    // A radio stream's nominal 99 hours at 32-bit stereo 192 kHz is about
    // 547 GB; a container claiming 2^61 frames gives the largest total a
    // length can make, which widened from 16 bits would overflow: both are
    // refused before anything is allocated or read.
    const struct {
        const char* name;
        int kind;
        int64_t total;
    } cases[] = {{"radio", sample_kind_s32, int64_t(99) * 3600 * 192000 * 2 * 4},
                 {"largest total, 16 bits", sample_kind_s16, INT64_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_stream s = words_stream(1000, 2, 192000, 4);
        s.kind = c.kind;
        s.reported_total = c.total;
        install_fake_input({{"/radio.rad", s}});
        set_playlist({"/radio.rad"}, 0);
        const std::string err = play_capturing_stderr(full_memory_in(sample_format::s32_le));
        EXPECT_NE(err.find("\nCannot play /radio.rad: not enough memory for it\n"), std::string::npos) << err;
        EXPECT_EQ(err.substr(err.size() - 3), "\n> ");
        EXPECT_EQ(fake_log().reads, 0);
        EXPECT_EQ(fake_log().closes, 1);
        EXPECT_EQ(music_in_memory().block, nullptr);
        EXPECT_FALSE(is_playing());
        EXPECT_TRUE(sink.all().empty());
    }
}

TEST(MemoryBudget, ReadsMemAvailableAndKeepsHeadroom)
{
    const char* meminfo = "MemTotal:       24684540 kB\nMemFree:        23592392 kB\nMemAvailable:   1048576 kB\n";
    EXPECT_EQ(parse_mem_available(meminfo), int64_t(1048576) * 1024);
    EXPECT_EQ(parse_mem_available("MemTotal: 5 kB\n"), -1);
    EXPECT_EQ(parse_mem_available(""), -1);
    const int64_t gib = int64_t(1) << 30;
    struct row {
        int64_t bytes, available;
        bool fits;
    } rows[] = {
        {gib / 2, gib, true},
        {gib - memory_headroom, gib, true},
        {gib - memory_headroom + 1, gib, false},
        {2 * gib, gib, false},
        {gib, -1, true},  // unknown: the allocation decides
        {-1, gib, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(allocation_fits(r.bytes, r.available), r.fits) << r.bytes << " of " << r.available;
    EXPECT_GT(mem_available_now(), 0);
}

// Native DSD: regrouped into device words, and paused with DSD's idle byte.
struct NativeDsd : ::testing::TestWithParam<routine_choice> {
    void TearDown() override
    {
        remove_fake_input();
        player.capabilities.native_dsd.reset();
    }
};

TEST_P(NativeDsd, PauseSendsTheIdlePatternAndDataIsRegrouped)
{
    for (int access : {0, 1}) {
        for (int be : {1, 0}) {
            SCOPED_TRACE(access * 10 + be);
            sink_session sink;
            settings.access_mode = access;
            settings.dsd_mode = 2;
            player.capabilities.native_dsd = be ? sample_format::dsd_u32_be : sample_format::dsd_u32_le;
            fake_stream s;
            s.format = {2822400, 2, 0, 0, 1, 0, {}};
            s.kind = sample_kind_dsd;
            s.data = ramp_s32(20000, 2, 9);
            install_fake_input({{"/n.dsf", s}});
            set_playlist({"/n.dsf"}, 0);
            player.requests.paused = 1;
            ASSERT_TRUE(run_routine(GetParam(), [&] {
                ASSERT_TRUE(wait_until([&] { return sink.size_now() > 32 * 1024; }));
                player.requests.paused = 0;
            }));
            const bytes_t out = sink.all();
            ASSERT_GT(out.size(), s.data.size());
            const size_t silence = out.size() - s.data.size();
            EXPECT_TRUE(std::all_of(out.begin(), out.begin() + long(silence), [](uint8_t b) { return b == 0x69; }));
            for (size_t g = 0; g < s.data.size(); g += 8)
                for (size_t k = 0; k < 4; ++k)
                    for (size_t ch = 0; ch < 2; ++ch)
                        ASSERT_EQ(out[silence + g + 4 * ch + (be ? k : 3 - k)], s.data[g + 2 * k + ch]) << g;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, NativeDsd,
                         ::testing::Values(full_memory_in(sample_format::s32_le), direct_input_in(sample_format::s32_le)));

struct DirectInput : ::testing::Test {
    void TearDown() override { remove_fake_input(); }
};

TEST_F(DirectInput, FormatChangeDrainsAndReopensTheDevice)
{
    for (int access : {0, 1}) {
        SCOPED_TRACE(access);
        sink_session sink;
        settings.access_mode = access;
        const fake_stream a = words_stream(30000, 2, 44100, 11);
        const fake_stream b = words_stream(30000, 2, 44100, 12);
        const fake_stream c = words_stream(50000, 2, 96000, 13);
        fake_stream d = words_stream(20000, 2, 96000, 14);
        d.kind = sample_kind_s16;  // same device format for the 32-bit member
        d.data = ramp_s16(20000, 2, 14);
        install_fake_input({{"/1.flac", a}, {"/2.flac", b}, {"/3.flac", c}, {"/4.flac", d}});
        set_playlist({"/1.flac", "/2.flac", "/3.flac", "/4.flac"}, 0);
        ASSERT_TRUE(run_routine(direct_input_in(sample_format::s32_le)));
        const std::vector<bytes_t> files = sink.files();
        ASSERT_EQ(files.size(), 2u);
        bytes_t first = a.data, second = c.data;
        first.insert(first.end(), b.data.begin(), b.data.end());
        const bytes_t widened = reference_device_bytes(32, d.kind, d.data);
        second.insert(second.end(), widened.begin(), widened.end());
        EXPECT_TRUE(files[0] == first) << files[0].size();
        EXPECT_TRUE(files[1] == second) << files[1].size();
    }
}

TEST_F(DirectInput, BackwardAndForwardSeeksLandOnTheirSampleOffsets)
{
    sink_session sink;
    settings.buffer_time = 40000;
    const int rate = 8000;
    const fake_stream s = words_stream(rate * 10, 2, rate, 15);
    install_fake_input({{"/s.flac", s}});
    set_playlist({"/s.flac"}, 0);
    player.requests.seek_target = 6 * ticks_per_second;  // forward, taken in the first cycle
    ASSERT_TRUE(run_routine(direct_input_in(sample_format::s32_le), [&] {
        // Once seconds 6.. are flowing, jump back to second 2; the pause
        // keeps the file from ending before the request is taken.
        ASSERT_TRUE(wait_until([&] { return sink.size_now() >= size_t(rate) * 8; }));
        player.requests.paused = 1;
        player.requests.seek_target = 2 * ticks_per_second;
        player.requests.paused = 0;
    }));
    ASSERT_GE(fake_log().seek_frames.size(), 2u);
    EXPECT_EQ(fake_log().seek_frames[0], 6 * rate);
    EXPECT_EQ(fake_log().seek_frames[1], 2 * rate);
    // What reached the sink: audio from 6 s, then from 2 s to the end,
    // possibly with silence between.
    const bytes_t out = sink.all();
    const bytes_t tail = tail_from(s.data, size_t(2) * rate * 8);
    ASSERT_GE(out.size(), tail.size());
    EXPECT_TRUE(tail_from(out, out.size() - tail.size()) == tail);
    const bytes_t from6 = tail_from(s.data, size_t(6) * rate * 8);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 8000, from6.begin()));
}

// A seek the source cannot do is said, once, with the source's reason, and
// the file plays on from where it was: nothing of it is lost or repeated.
TEST_F(DirectInput, ASeekTheSourceCannotDoIsReportedAndTheFilePlaysOn)
{
    for (int access : {0, 1}) {
        SCOPED_TRACE(access);
        sink_session sink;
        settings.access_mode = access;
        settings.buffer_time = 40000;
        const int rate = 8000;
        fake_stream s = words_stream(rate * 3, 2, rate, 16);
        s.refuses_seeks = true;
        install_fake_input({{"/s.flac", s}});
        set_playlist({"/s.flac"}, 0);
        testing::internal::CaptureStderr();
        const bool ended = run_routine(direct_input_in(sample_format::s32_le), [&] {
            // Asked while the file plays.
            ASSERT_TRUE(wait_until([&] { return sink.size_now() >= size_t(rate) * 2; }));
            player.requests.seek_target = 2 * ticks_per_second;
        });
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        EXPECT_EQ(fake_log().seek_frames, std::vector<int64_t>{2 * rate});
        EXPECT_NE(err.find("\nCannot seek in /s.flac: the source cannot seek there (a test stream)\n"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(sink.all() == s.data) << sink.all().size() << " bytes against " << s.data.size();
    }
}

// Failures that end the thread or the process.
namespace {

void play_with_little_address_space()
{
    sink_session sink;
    settings.access_mode = 1;
    install_fake_input({{"/a.flac", words_stream(1000, 2, 44100, 1)}});
    set_playlist({"/a.flac"}, 0);
    // Open the device once so that ALSA's own set-up is done, then leave
    // less address space than the 16 MiB staging buffer needs.
    snd_pcm_t* pcm = nullptr;
    snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    snd_pcm_close(pcm);
    std::ifstream status("/proc/self/status");
    std::string line;
    long vm_kb = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            vm_kb = std::atol(line.c_str() + 7);
    const rlim_t limit = rlim_t(vm_kb + 10 * 1024) * 1024;
    const rlimit lim{limit, limit};
    setrlimit(RLIMIT_AS, &lim);
    run_playback(plan_for(direct_input_in(sample_format::s32_le)), console_inputs(), console_session());
    std::exit(is_playing() ? 3 : 7);
}

void play_unacceptable_stream(routine_choice routine, int rate, int channels)
{
    sink_session sink;
    fake_stream s = words_stream(1000, 2, 44100, 1);
    s.format.sample_rate = rate;
    s.format.channels = channels;
    install_fake_input({{"/odd.flac", s}});
    set_playlist({"/odd.flac"}, 0);
    run_playback(plan_for(routine), console_inputs(), console_session());
    std::exit(is_playing() || !sink.all().empty() ? 3 : 0);
}

void play_without_device(routine_choice routine)
{
    temp_dir dir;
    const std::string config = write_alsa_config(dir.path(), alsa_setup::no_device);
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + config).c_str(), 1);
    install_fake_input({{"/a.flac", words_stream(1000, 2, 44100, 1)}});
    set_playlist({"/a.flac"}, 0);
    run_playback(plan_for(routine), console_inputs(), console_session());
    std::exit(0);
}

}  // namespace

TEST(PlaybackFailures, StagingBufferThatCannotBeAllocatedEndsTheThread)
{
#if defined(TESSALY_SANITIZE_ADDRESS) || defined(TESSALY_SANITIZE_THREAD)
    GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer, whose shadow memory needs terabytes";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(play_with_little_address_space(), ::testing::ExitedWithCode(7),
                "\nCannot play /a.flac: not enough memory for it\n");
}

// (In a process of their own: ALSA reads its configuration once per process.)
TEST(PlaybackFailures, DeviceThatCannotOpenEndsThePlaybackNotTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(play_without_device(full_memory_in(sample_format::s24_3le)), ::testing::ExitedWithCode(0),
                "\nunable to open pcm device: ");
    EXPECT_EXIT(play_without_device(direct_input_in(sample_format::s16_le)), ::testing::ExitedWithCode(0),
                "\nunable to open pcm device: ");
}

TEST(PlaybackFailures, StreamTheDeviceCannotTakeIsPassedOverUnchanged)
{
    // The sink takes any real stream, so a stream no device can take stands
    // in for one it refuses: the file is passed over, never played in a
    // format of the device's choosing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (routine_choice routine : {full_memory_in(sample_format::s32_le), direct_input_in(sample_format::s24_3le)})
        EXPECT_EXIT(play_unacceptable_stream(routine, 0, 2), ::testing::ExitedWithCode(0),
                    "\nCannot play /odd.flac: the sound device does not take 2 channels at 0 Hz in S(32_|24_3)LE "
                    ".*\n\nNo file left to play.\n");
}

TEST_F(DirectInput, RadioStreamPlaysUntilTheBackendEnds)
{
    // A stream's nominal length is 99 hours; Direct Input allocates nothing
    // for it and plays what arrives until read_data reports the end.
    for (int access : {0, 1}) {
        SCOPED_TRACE(access);
        sink_session sink;
        settings.access_mode = access;
        fake_stream s = words_stream(44100 * 2, 2, 44100, 21);
        s.kind = sample_kind_float;
        s.data = ramp_f32(44100 * 2, 2, 21);
        s.reported_total = int64_t(99) * 3600 * 44100 * 2 * 4;
        install_fake_input({{"/radio.rad", s}});
        set_playlist({"/radio.rad"}, 0);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(run_routine(direct_input_in(sample_format::s16_le)));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(sink.all() == reference_device_bytes(16, s.kind, s.data));
        EXPECT_EQ(err.substr(err.size() - 3), "\n> ");
    }
}
