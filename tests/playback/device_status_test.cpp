// What the listener can learn of the device while playing ("d"), the line
// an underrun prints, and the buffer asked for when the settings leave it
// to a device that offers seconds: through the real binary and the clocked
// device.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/settings.hpp"
#include "support/clocked_device.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"

namespace {

void make_tone(const std::string& path, double seconds)
{
    const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=" +
                            std::to_string(seconds) + "' -ac 2 -c:a flac -sample_fmt s16 -y " + shell_quote(path);
    ASSERT_EQ(run_command(cmd), 0) << cmd;
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(DeviceStatus, WordShowsTheDeviceAsInstalledAndAnUnderrunIsCountedAndShownOnce)
{
    player_fixture p(device_like_settings(1));
    p.run.clocked.profile = "usb_dac";
    make_tone(p.music + "/a.flac", 2.5);
    // The player held still for 300 ms, three times its 100 ms buffer: one
    // underrun, however many cycles see it, and one line for it.
    const player_result r = p.play({{"Bits per sample", 200, "d\n"},
                                    {"Underruns since the file started: 0", 100, "", 0, 300},
                                    {"underrun occurred", 300, "d\n"}});
    EXPECT_NE(r.out.find("\nDevice: default"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nFormat: S32_LE   Rate: 44100 Hz   Channels: 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nPeriod: 441 frames   Buffer: 4410 frames (100.0 ms)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Underruns since the file started: 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.err, "underrun occurred"), 1u) << r.err;
    EXPECT_EQ(r.underruns.size(), 1u);
}

TEST(DeviceStatus, BufferLeftToADeviceOfferingSecondsIsHalfASecond)
{
    settings_t s;  // period and buffer left to the device
    s.colour = 0;
    player_fixture p(s);
    p.run.clocked.profile = "onboard";  // offers over 20 s at 44.1 kHz
    make_tone(p.music + "/a.flac", 0.3);
    const player_result r = p.play();
    ASSERT_EQ(r.setups.size(), 1u);
    EXPECT_GE(r.setups[0].buffer_frames, 44100u * 4 / 10);
    EXPECT_LE(r.setups[0].buffer_frames, 44100u * 6 / 10);
}
