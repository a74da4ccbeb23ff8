// A listener's evening through the real binary and the clocked device: a
// DAC unplugged mid-file, a file the DAC refuses and a broken file inside a
// play list. The player says what happened, with which file, and goes on
// answering; it never dies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/settings.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"
#include "support/sink_settings.hpp"

namespace {

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bytes_t make_flac(const std::string& path, int channels, double seconds, int seed, int rate = 44100)
{
    return make_tone_flac(path, seconds, 200 + 97 * seed, channels, rate);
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

// Unplugged while the first of two files plays: one line says the device
// was lost, and nothing more is tried on it (no next file set up, loaded or
// refused), until a new play meets a device that is still gone.
TEST_P(DeviceFaults, UnpluggedDacEndsPlaybackWithOneLineAndTheConsoleGoesOn)
{
    const fault_case c = GetParam();
    player_fixture p(real_pace_settings(c));
    p.run.clocked.profile = "usb_dac";
    p.run.clocked.unplug_ms = 1200;  // from the player's first open at start-up
    make_flac(p.music + "/a.flac", 2, 3.0, 1);
    make_flac(p.music + "/b.flac", 2, 1.0, 2);
    // Play; once the device is lost, the console still answers a settings
    // word, and a new play meets a device that is still gone.
    const player_result r = p.run_script({{"> ", 0, "1\n"}, {"Sound device lost: ", 100, "lp7\n"},
                                          {"Lines per page: 7", 0, "1\n"}, {"unable to open pcm device: ", 100, "x\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "\nSound device lost: No such device\n"), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "unable to open pcm device: "), 1u) << "only the new play's: " << r.err;
    EXPECT_EQ(r.out.find("(2/2)"), std::string::npos) << r.out;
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

namespace {

class UnpluggedInThePlayOut : public ::testing::TestWithParam<fault_case> {};

}  // namespace

// Unplugged while the device plays out the last two seconds it holds of a
// file, with a file of another rate next (which each mode sets the device
// up anew for): the loss is told as a loss, once, and no set-up or open is
// tried for the next file.
TEST_P(UnpluggedInThePlayOut, IsToldAsALostDeviceAndNothingMoreIsTried)
{
    const fault_case c = GetParam();
    settings_t s = real_pace_settings(c);
    s.period_time = 200000;
    s.buffer_time = 2000000;  // the most the USB DAC holds at 44.1 kHz
    player_fixture p(s);
    p.run.clocked.profile = "usb_dac";
    p.run.clocked.record_writes = true;
    // The file's last frame is written about half a second after its start,
    // and it plays out until two and a half: the unplug falls in the
    // play-out however long the start-up took, within a second.
    p.run.clocked.unplug_ms = 1800;
    const bytes_t first = make_flac(p.music + "/a.flac", 2, 2.5, 1);
    make_flac(p.music + "/b.flac", 2, 1.0, 2, 48000);
    const player_result r = p.run_script({{"> ", 0, "1\n"}, {"Sound device lost: ", 300, "x\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    uint64_t written = 0;
    for (const device_write& w : r.writes)
        written += w.frames;
    ASSERT_EQ(r.sink.size(), 1u);
    ASSERT_EQ(written * 8, first.size()) << "the unplug came before the play-out";
    EXPECT_LT(r.sink[0].size(), first.size());
    EXPECT_TRUE(std::equal(r.sink[0].begin(), r.sink[0].end(), first.begin()));
    EXPECT_EQ(count_of(r.err, "\nSound device lost: No such device\n"), 1u) << r.err;
    EXPECT_EQ(r.err.find("unable to open pcm device"), std::string::npos) << r.err;
    EXPECT_EQ(r.setups.size(), 1u);
    EXPECT_EQ(r.out.find("(2/2)"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(BothModes, UnpluggedInThePlayOut,
                         ::testing::Values(fault_case{"FullMemoryMmap", 0, 0}, fault_case{"DirectInputRw", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });
