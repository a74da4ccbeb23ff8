// The real player through the harness's clocked choice: an album plays at
// real pace into the device, which records it byte for byte and counts no
// underrun at the join.
#include <gtest/gtest.h>

#include <chrono>

#include "console/settings_file.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"

namespace {

// 16-bit samples as the player's 32-bit output carries them: in the top half.
bytes_t widened(const bytes_t& s16)
{
    bytes_t out;
    out.reserve(s16.size() * 2);
    for (size_t i = 0; i + 1 < s16.size(); i += 2)
        out.insert(out.end(), {0, 0, s16[i], s16[i + 1]});
    return out;
}

}  // namespace

class PlayerThroughDevice : public ::testing::TestWithParam<int> {};

TEST_P(PlayerThroughDevice, DirectInputAlbumPlaysAtRealPaceGaplessWithoutUnderrun)
{
    settings_t s = device_like_settings(1);
    s.access_mode = GetParam();
    player_fixture p(s);
    p.run.clocked.profile = "usb_dac";
    const std::string& music = p.music;
    bytes_t album;
    for (int i = 1; i <= 2; ++i) {
        const std::string f = music + "/0" + std::to_string(i) + ".flac";
        const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=" + std::to_string(300 * i) +
                                ":sample_rate=44100:duration=1' -ac 2 -c:a flac -sample_fmt s16 -y " + shell_quote(f);
        ASSERT_EQ(run_command(cmd), 0) << cmd;
        const bytes_t one = widened(ffmpeg_decode(f, "s16le"));
        album.insert(album.end(), one.begin(), one.end());
    }
    const auto t0 = std::chrono::steady_clock::now();
    const player_result r = p.play();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_GE(elapsed, 2.0);
    ASSERT_EQ(r.setups.size(), 1u);
    EXPECT_EQ(r.setups[0].format, "S32_LE");
    EXPECT_EQ(r.setups[0].rate, 44100u);
    EXPECT_EQ(r.setups[0].period_frames, 441u);
    EXPECT_EQ(r.setups[0].buffer_frames, 4410u);
    EXPECT_TRUE(r.underruns.empty()) << r.underruns.size() << " underruns, the first at " << r.underruns[0].ms
                                     << " ms";
    ASSERT_EQ(r.sink.size(), 1u);
    EXPECT_EQ(r.sink[0].size(), album.size());
    EXPECT_TRUE(r.sink[0] == album);
}

INSTANTIATE_TEST_SUITE_P(MmapAndRw, PlayerThroughDevice, ::testing::Values(0, 1));
