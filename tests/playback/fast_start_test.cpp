// Full Memory with fast start, through the real binary and the clocked
// device at real pace: a file sounds while it is still being loaded, plays
// byte for byte without an underrun, a seek beyond the loaded part waits
// for the load and lands exactly, and a stop during the load ends cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/settings.hpp"
#include "reference_packing.hpp"
#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr int dsd64 = 2822400;
constexpr int dst_channels = 6;

// A sanitized DST decoder runs at a fraction of the music's pace, so no
// load can stay ahead of the output there: the runs check what they play
// byte for byte, but neither how soon it sounds nor the device's underruns,
// and use shorter files with longer time-outs.
#if defined(TESSALY_SANITIZE_ADDRESS) || defined(TESSALY_SANITIZE_THREAD)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
constexpr int run_timeout_ms = sanitized ? 240000 : 30000;
// The seek and stop file, and where the seek goes.
constexpr int long_file_frames = sanitized ? 113 : 225;  // 1.5 s or 3 s
constexpr int seek_seconds = sanitized ? 1 : 2;

// DST-coded DSD64 in DSDIFF, six channels: the slowest file to load. DST
// frames stand alone, so a few distinct ones coded once (coding is the
// costly part) are repeated for the length.
bytes_t six_channel_dst(int frames)
{
    constexpr int distinct = 30;
    static const std::vector<dst_test::bytes> coded = [] {
        dst_test::stream_format format;
        format.channels = dst_channels;
        const bytes_t dsd = sdm_tone(dst_channels, dsd64, int64_t(format.frame_len()) * distinct, 700.0);
        std::vector<dst_test::bytes> out;
        for (int k = 0; k < distinct; ++k)
            out.push_back(dst_test::encode_frame({}, format, &dsd[size_t(k) * size_t(format.frame_bytes())]));
        return out;
    }();
    dsdiff_options o;
    o.channels = dst_channels;
    for (int k = 0; k < frames; ++k)
        o.dst_frames.push_back(coded[size_t(k % distinct)]);
    return make_dsdiff({}, o);
}

// DSD goes out as DoP (dsd_mode 1) or as PCM at 44.1 kHz (0, the most work
// per second of music); access_mode 0 is MMAP, 1 read/write.
settings_t fast_start_settings(int dsd_mode, int access_mode = 0)
{
    settings_t s;
    s.colour = 0;
    s.dsd_mode = dsd_mode;
    s.access_mode = access_mode;
    s.fast_start = 1;
    s.period_time = 10000;
    s.buffer_time = 100000;
    return s;
}

// What Full Memory sends without fast start, loading each file whole before
// it plays: the files of `music` from the first, into the file sink.
std::vector<bytes_t> whole_load_reference(const std::string& music, int dsd_mode, int access_mode = 0)
{
    temp_dir work;
    settings_t s = fast_start_settings(dsd_mode, access_mode);
    s.fast_start = 0;
    write_player_settings(work.path(), s, music);
    player_run_options o;
    o.workdir = work.path();
    o.timeout_ms = run_timeout_ms;
    o.script = {{"> ", 0, "1\n"}};
    wait_until_stopped(o.script);
    const player_result r = run_player_binary(o);
    EXPECT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.sink;
}

// A fast start at real pace into the clocked device, every write recorded.
struct fast_start_player : player_fixture {
    explicit fast_start_player(const settings_t& s) : player_fixture(s, alsa_setup::clocked, run_timeout_ms)
    {
        run.clocked.record_writes = true;
    }
};

}  // namespace

// Three files in one run, each its own device set-up: six-channel DST
// (converted to PCM at 44.1 kHz, multichannel DSD always is), a stereo DSF
// as DoP (the export stage's way, fed from the growing block) and a 16-bit
// FLAC (copied straight from it). Each arrives byte for byte as the whole
// load sends it, without an underrun. How soon each sounds is a figure of
// bench/player_table (the fast start rows), not a bound here: a machine
// busy with other work moves it.
TEST(FastStart, FilesSoundAtOnceAndPlayByteExactWithoutAnUnderrun)
{
    fast_start_player p(fast_start_settings(1));
    write_file(p.music + "/1.dff", six_channel_dst(sanitized ? 38 : 150));  // 0.5 s or 2 s
    write_file(p.music + "/2.dsf", make_dsf(sdm_tone(2, dsd64, dsd64 / 8 + 3, 500.0)));  // 1 s and a partial frame
    const std::string flac = p.music + "/3.flac";
    ASSERT_EQ(run_command("ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=1' "
                          "-ac 2 -c:a flac -sample_fmt s16 -y " +
                          shell_quote(flac)),
              0);
    const std::vector<bytes_t> reference = whole_load_reference(p.music, 1);
    ASSERT_EQ(reference.size(), 3u);
    EXPECT_TRUE(reference[2] == reference_device_bytes(32, sample_kind_s16, ffmpeg_decode(flac, "s16le")));
    const player_result r = p.play();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.find("Cannot play"), std::string::npos) << r.err;
    if (!sanitized) {
        EXPECT_TRUE(r.underruns.empty()) << r.underruns.size() << " underruns";
    }
    ASSERT_EQ(r.setups.size(), 3u);
    EXPECT_EQ(r.setups[0].channels, unsigned(dst_channels));
    EXPECT_EQ(r.setups[1].rate, unsigned(dsd64 / 16)) << "DoP";
    ASSERT_EQ(r.sink.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_TRUE(r.sink[k] == reference[k]) << k << ": " << r.sink[k].size() << " vs " << reference[k].size();
}

// A seek to 2 s of a 3 s six-channel DST file (1 s of 1.5 s sanitized),
// converted to PCM and written with read/write access, as soon as it
// sounds: the
// target is not loaded yet, so the device is kept fed with silence (and
// the listener sees a ".") until the loader has passed it; then the music
// goes on from the target's very frame to the end.
TEST(FastStart, SeekBeyondTheLoadedPartWaitsAndLandsExactly)
{
    fast_start_player p(fast_start_settings(0, 1));
    write_file(p.music + "/1.dff", six_channel_dst(long_file_frames));
    const std::vector<bytes_t> reference = whole_load_reference(p.music, 0, 1);
    ASSERT_EQ(reference.size(), 1u);
    const bytes_t& whole = reference[0];
    const player_result r = p.play({{"ALSA buffer", 0, std::to_string(seek_seconds) + "\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    if (!sanitized) {
        EXPECT_TRUE(r.underruns.empty()) << r.underruns.size() << " underruns";
    }
    ASSERT_EQ(r.sink.size(), 1u);
    const bytes_t& played = r.sink[0];
    const size_t frame_bytes = size_t(dst_channels) * 4;
    const size_t target = size_t(seek_seconds * 44100) * frame_bytes;
    ASSERT_GT(whole.size(), target);
    const size_t tail = whole.size() - target;
    ASSERT_GT(played.size(), tail);
    EXPECT_TRUE(std::equal(played.end() - long(tail), played.end(), whole.begin() + long(target)))
        << "the music after the seek is not the file from its target";
    // Before it: the file from its start as far as it played, then silence.
    const size_t before = played.size() - tail;
    size_t heard = 0;
    while (heard < before && played[heard] == whole[heard])
        ++heard;
    EXPECT_TRUE(std::all_of(played.begin() + long(heard), played.begin() + long(before), [](uint8_t b) { return b == 0; }))
        << "between the start and the target only silence, from byte " << heard;
    // The wait shows: silence was sent, and a "." among the prompts. (A
    // sanitized player may take the word only once the music has passed
    // the target: what it plays must still be exact.)
    if (!sanitized) {
        EXPECT_LT(heard, target);
        EXPECT_GT(before, heard) << "the target was loaded when the seek came: nothing waited";
        EXPECT_NE(r.err.find('.'), std::string::npos) << r.err;
    }
}

// A stop a moment after the first sound, with the load still running: the
// player ends the loader with the output, comes back to the prompt and
// exits normally; what was played is the file's beginning.
TEST(FastStart, StopDuringTheLoadEndsCleanly)
{
    fast_start_player p(fast_start_settings(0));
    write_file(p.music + "/1.dff", six_channel_dst(long_file_frames));
    const std::vector<bytes_t> reference = whole_load_reference(p.music, 0);
    ASSERT_EQ(reference.size(), 1u);
    const player_result r =
        p.run_script({{"> ", 0, "1\n"}, {"ALSA buffer", 50, "s\n"}, {"", 300, "lp7\n"}, {"Lines per page: 7", 0, "x\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    if (!sanitized) {
        EXPECT_TRUE(r.underruns.empty());
    }
    ASSERT_EQ(r.sink.size(), 1u);
    const bytes_t& played = r.sink[0];
    ASSERT_LT(played.size(), reference[0].size() / 2);
    EXPECT_TRUE(std::equal(played.begin(), played.end(), reference[0].begin()));
}
