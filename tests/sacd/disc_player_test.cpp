// A disc image played by the real binary into the file sink, in DoP, in
// both memory modes: the stereo area's three tracks in order, the cue list
// naming them, and the jump to the third track.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/settings.hpp"
#include "sacd/disc_test_support.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/sacd_image_builder.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

// Lead-in 0.2 s; tracks start at 2 s and 5 s exactly, so the cue table's
// whole seconds are the true starts. The second track is longer than the
// 2 s before a track start in which a seek goes on to that start.
sacd_image_spec three_track_disc()
{
    return night_songs_disc({135, 225, 75}, 15, {"Dawn", "Noon", "Dusk"});
}

// The stereo DSD bytes inside 32-bit little-endian DoP words (the byte
// order inside a word: 0, later byte, earlier byte, marker); markers are
// not looked at here.
std::vector<uint8_t> dsd_in_dop(const std::vector<uint8_t>& words)
{
    std::vector<uint8_t> dsd;
    for (size_t at = 0; at + 8 <= words.size(); at += 8)
        dsd.insert(dsd.end(), {words[at + 2], words[at + 6], words[at + 1], words[at + 5]});
    return dsd;
}

void drop_trailing_zeros(std::vector<uint8_t>& v)
{
    while (!v.empty() && v.back() == 0)
        v.pop_back();
}

struct disc_run {
    temp_dir work;
    sacd_image image = build_sacd_image(three_track_disc());

    player_result play(int direct_input, int dsd_mode, std::vector<script_step> script)
    {
        make_dirs(work / "music");
        write_file(work / "music/disc.iso", image.bytes);
        settings_t s;
        s.colour = 0;
        s.dsd_mode = dsd_mode;
        s.direct_input = direct_input;
        // A small device buffer keeps the sink paced, so that a jump typed
        // while the first track plays lands before the third.
        s.buffer_size = 8192;
        s.period_size = 1024;
        write_player_settings(work.path(), s, work / "music");
        player_run_options options;
        options.workdir = work.path();
        options.script = std::move(script);
        options.timeout_ms = 60000;
        player_result r = run_player_binary(options);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return r;
    }
};

// Shown with the file information once the device is set up.
const char* const playing = "Bits per sample: ";

// Stereo native DSD as the sink holds it: per channel one 32-bit word of
// four bytes, big- or little-endian (whichever DSD format the device took),
// back in the reader's interleaved layout.
std::vector<uint8_t> dsd_in_native_words(const std::vector<uint8_t>& words, bool big_endian)
{
    std::vector<uint8_t> dsd;
    for (size_t at = 0; at + 8 <= words.size(); at += 8)
        for (int k = 0; k < 4; ++k)
            for (int channel = 0; channel < 2; ++channel)
                dsd.push_back(words[at + 4 * size_t(channel) + size_t(big_endian ? k : 3 - k)]);
    return dsd;
}

bool same_after_trailing_zeros(std::vector<uint8_t> a, std::vector<uint8_t> b)
{
    drop_trailing_zeros(a);
    drop_trailing_zeros(b);
    return a == b;
}

const char* const cue_list = "Artist: Trio   Album: Night Songs   Year: 2004\n01   00:00   Dawn\n"
                            "02   00:02   Noon\n03   00:05   Dusk\n";

// (memory mode, DSD mode)
class DiscPlayerModes : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(DiscPlayerModes, PlaysTheThreeTracksInOrderAndListsThem)
{
    const auto [direct_input, dsd_mode] = GetParam();
    disc_run run;
    // Entry 1 is the image, played to its end (6 s of disc).
    std::vector<script_step> script = {{"> ", 0, "1\n"}};
    wait_until_stopped(script);
    const player_result r = run.play(direct_input, dsd_mode, script);
    EXPECT_NE(r.out.find("2004   Trio   Night Songs"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(cue_list), std::string::npos) << "shown at the open\n" << r.out;

    const std::vector<uint8_t> sink = r.sink_all();
    const std::vector<uint8_t> expected = joined_frames(run.image.two_channel->frames, 0);
    if (dsd_mode == 1) {
        EXPECT_TRUE(same_after_trailing_zeros(dsd_in_dop(sink), expected)) << "DoP: the area's frames in order";
    } else if (dsd_mode == 2) {
        EXPECT_TRUE(same_after_trailing_zeros(dsd_in_native_words(sink, true), expected) ||
                    same_after_trailing_zeros(dsd_in_native_words(sink, false), expected))
            << "native: the area's frames in order";
    } else {
        // 6 s of stereo 32-bit PCM at the default 44100 Hz, not silent.
        EXPECT_NEAR(double(sink.size()), 6.0 * 44100 * 8, 44100 * 8 * 0.1);
        EXPECT_GT(std::count_if(sink.begin(), sink.end(), [](uint8_t b) { return b != 0; }), ptrdiff_t(sink.size() / 4));
    }
}

const char* const dsd_mode_names[] = {"Pcm", "DoP", "Native"};

INSTANTIATE_TEST_SUITE_P(MemoryAndDsdModes, DiscPlayerModes,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(1, 2, 0)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "DirectInput" : "FullMemory") +
                                    dsd_mode_names[std::get<1>(info.param)];
                         });

class DiscPlayer : public ::testing::TestWithParam<int> {};

// A jump typed while the first track plays (DoP). The file sink takes data
// faster than real time, so the play is paused 50 ms in and the jump, which
// ends a pause, comes while the clock is early in the first track (relative
// jumps count from the clock's track; at 0 ms it is in none). Whatever was sent before the pause,
// the sink ends with the chosen track from its first frame on, after a
// break in the frame order. While paused, "c" shows the cue list.
TEST_P(DiscPlayer, JumpsToACueTrack)
{
    const struct {
        const char* word;
        int track;  // where the sink's last frames start
    } jumps[] = {{".3", 2}, {".+", 1}};
    for (const auto& jump : jumps) {
        disc_run run;
        std::vector<script_step> script = {{"> ", 0, "1\n"},
                                           {playing, 50, "b\n"},
                                           {"> ", 0, "c\n"},
                                           {"> ", 100, std::string(jump.word) + "\n"}};
        wait_until_stopped(script);
        const player_result r = run.play(GetParam(), 1, script);
        EXPECT_NE(r.out.find(cue_list, r.out.find(playing)), std::string::npos) << "shown by \"c\"\n" << r.out;
        const auto& frames = run.image.two_channel->frames;
        std::vector<uint8_t> got = dsd_in_dop(r.sink_all());
        std::vector<uint8_t> whole = joined_frames(frames);
        drop_trailing_zeros(got);
        drop_trailing_zeros(whole);
        std::vector<uint8_t> tail = joined_frames(frames, size_t(run.image.two_channel->track_first_frame[jump.track]));
        drop_trailing_zeros(tail);
        ASSERT_GE(got.size(), tail.size()) << jump.word;
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), got.end() - std::ptrdiff_t(tail.size())))
            << jump.word << ": after the jump the sink holds the track from its first frame";
        EXPECT_FALSE(got == whole) << jump.word << ": the jump broke the frame order";
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryModes, DiscPlayer, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "DirectInput" : "FullMemory"; });

}  // namespace
