// A disc image played by the real binary into the file sink, in DoP, in
// both memory modes: the stereo area's three tracks in order, the cue list
// naming them, and the jump to the third track.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/settings.hpp"
#include "sacd/disc_test_support.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/sacd_image_builder.hpp"
#include "support/temp_dir.hpp"

namespace {

// Lead-in 0.2 s; tracks start at 2 s and 5 s exactly, so the cue table's
// whole seconds are the true starts. The second track is longer than the
// 2 s before a track start in which a seek goes on to that start.
sacd_image_spec three_track_disc()
{
    sacd_image_spec spec;
    spec.album_title = "Night Songs";
    spec.album_artist = "Trio";
    spec.year = 2004;
    spec.two_channel = area_with_tracks(2, {135, 225, 75}, 15);
    spec.two_channel->tracks[0].texts = {{1, "Dawn"}};
    spec.two_channel->tracks[1].texts = {{1, "Noon"}};
    spec.two_channel->tracks[2].texts = {{1, "Dusk"}};
    return spec;
}

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& frames, size_t first)
{
    std::vector<uint8_t> all;
    for (size_t i = first; i < frames.size(); ++i)
        all.insert(all.end(), frames[i].begin(), frames[i].end());
    return all;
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

    player_result play(int direct_input, std::vector<script_step> script)
    {
        make_dirs(work / "music");
        write_file(work / "music/disc.iso", image.bytes);
        settings_t s;
        s.colour = 0;
        s.dsd_mode = 1;
        s.direct_input = direct_input;
        // A small device buffer keeps the sink paced, so that a jump typed
        // while the first track plays lands before the third.
        s.buffer_size = 8192;
        s.period_size = 1024;
        uint8_t bytes[settings_file_size];
        settings_to_bytes(s, bytes);
        write_file(work / "config.dat", bytes, sizeof bytes);
        write_file(work / "path.txt", work / "music");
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

const char* const playing = "Bits per sample: 24";

class DiscPlayer : public ::testing::TestWithParam<int> {};

TEST_P(DiscPlayer, PlaysTheThreeTracksInOrderAndListsThem)
{
    disc_run run;
    // Entry 1 is the image; "c" once it plays (the file information is
    // shown then); the disc lasts 6 s.
    const player_result r =
        run.play(GetParam(), {{"> ", 0, "1\n"}, {playing, 0, "c\n"}, {"> ", 8000, "x\n"}});
    EXPECT_NE(r.out.find("2004   Trio   Night Songs"), std::string::npos) << r.out;
    // The list shown at the open and again by "c".
    const std::string list = "Artist: Trio   Album: Night Songs   Year: 2004\n01   00:00   Dawn\n"
                             "02   00:02   Noon\n03   00:05   Dusk\n";
    const size_t first = r.out.find(list);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(list, r.out.find(playing)), std::string::npos) << r.out;
    std::vector<uint8_t> got = dsd_in_dop(r.sink_all());
    std::vector<uint8_t> expected = joined(run.image.two_channel->frames, 0);
    drop_trailing_zeros(got);
    drop_trailing_zeros(expected);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the sink holds the area's frames in order";
}

// A jump typed while the first track plays: the sink ends with the chosen
// track from its first frame on.
TEST_P(DiscPlayer, JumpsToACueTrack)
{
    const struct {
        const char* word;
        int track;
    } jumps[] = {{".3", 2}, {".+", 1}};
    for (const auto& jump : jumps) {
        disc_run run;
        const player_result r =
            run.play(GetParam(), {{"> ", 0, "1\n"}, {playing, 0, std::string(jump.word) + "\n"}, {"> ", 8000, "x\n"}});
        const auto& frames = run.image.two_channel->frames;
        std::vector<uint8_t> got = dsd_in_dop(r.sink_all());
        std::vector<uint8_t> tail = joined(frames, size_t(run.image.two_channel->track_first_frame[jump.track]));
        drop_trailing_zeros(got);
        drop_trailing_zeros(tail);
        ASSERT_GE(got.size(), tail.size()) << jump.word;
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), got.end() - std::ptrdiff_t(tail.size())))
            << jump.word << ": after the jump the sink holds the track from its first frame";
        EXPECT_LT(got.size(), joined(frames, 0).size()) << jump.word << ": part of the disc was skipped";
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryModes, DiscPlayer, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "DirectInput" : "FullMemory"; });

}  // namespace
