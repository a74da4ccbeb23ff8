// A listener's evening through the real binary and the clocked device: a
// DAC unplugged mid-file, a file the DAC refuses and a broken file inside a
// play list. The player says what happened, with which file, and goes on
// answering; it never dies.
#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"
#include "support/sink_settings.hpp"

namespace {

// A 16-bit FLAC of `channels` channels and `seconds`, and what a 32-bit
// device receives of it.
bytes_t make_flac(const std::string& path, int channels, double seconds, int seed)
{
    const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=" + std::to_string(200 + 97 * seed) +
                            ":sample_rate=44100:duration=" + std::to_string(seconds) + "' -ac " +
                            std::to_string(channels) + " -c:a flac -sample_fmt s16 -y " + shell_quote(path);
    EXPECT_EQ(run_command(cmd), 0) << cmd;
    const bytes_t s16 = ffmpeg_decode(path, "s16le");
    bytes_t out;
    for (size_t i = 0; i + 1 < s16.size(); i += 2)
        out.insert(out.end(), {0, 0, s16[i], s16[i + 1]});
    return out;
}

struct fault_case {
    const char* name;
    int direct_input;
    int access_mode;
};

settings_t real_pace_settings(const fault_case& c)
{
    settings_t s = device_like_settings(c.direct_input);
    s.access_mode = c.access_mode;
    return s;
}

class DeviceFaults : public ::testing::TestWithParam<fault_case> {};

}  // namespace

TEST_P(DeviceFaults, UnpluggedDacEndsPlaybackWithOneLineAndTheConsoleGoesOn)
{
    const fault_case c = GetParam();
    player_fixture p(real_pace_settings(c));
    p.run.clocked.profile = "usb_dac";
    p.run.clocked.unplug_ms = 1200;  // from the player's first open at start-up
    make_flac(p.music + "/a.flac", 2, 3.0, 1);
    // Play; once the device is lost, the console still answers a settings
    // word, and a new play meets a device that is still gone.
    const player_result r = p.run_script({{"> ", 0, "1\n"}, {"Sound device lost: ", 100, "lp7\n"},
                                          {"Lines per page: 7", 0, "1\n"}, {"unable to open pcm device: ", 100, "x\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("\nSound device lost: "), std::string::npos) << r.err;
    ASSERT_EQ(r.sink.size(), 1u);
    EXPECT_GT(r.sink[0].size(), 0u);
    EXPECT_LT(r.sink[0].size(), size_t(3 * 44100 * 8));
}

TEST_P(DeviceFaults, RefusedAndBrokenFilesArePassedOverAndTheListGoesOn)
{
    const fault_case c = GetParam();
    player_fixture p(real_pace_settings(c));
    p.run.clocked.profile = "usb_dac";
    const std::string& music = p.music;
    // The DAC takes two channels only: the mono file is refused; the empty
    // one cannot be opened.
    const bytes_t first = make_flac(music + "/1.flac", 2, 0.5, 1);
    make_flac(music + "/2.flac", 1, 0.5, 2);
    write_file(music + "/3.flac", std::string());
    const bytes_t last = make_flac(music + "/4.flac", 2, 0.5, 4);
    const player_result r = p.play();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("\nCannot play " + music + "/2.flac: the sound device does not take 1 channel at 44100 Hz"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\nCannot play " + music + "/3.flac: "), std::string::npos) << r.err;
    bytes_t both = first;
    both.insert(both.end(), last.begin(), last.end());
    EXPECT_TRUE(r.sink_all() == both) << r.sink_all().size() << " bytes against " << both.size();
}

INSTANTIATE_TEST_SUITE_P(EveryModeAndAccess, DeviceFaults,
                         ::testing::Values(fault_case{"FullMemoryMmap", 0, 0}, fault_case{"FullMemoryRw", 0, 1},
                                           fault_case{"DirectInputMmap", 1, 0}, fault_case{"DirectInputRw", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });
