// What the listener can learn of the device while playing ("d"), the line
// an underrun prints, and the buffer asked for when the settings leave it
// to a device that offers seconds: through the real binary and the clocked
// device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "support/clocked_device.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"

namespace {

void make_tone(const std::string& path, double seconds, int rate = 44100)
{
    const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=440:sample_rate=" +
                            std::to_string(rate) + ":duration=" + std::to_string(seconds) +
                            "' -ac 2 -c:a flac -sample_fmt s16 -y " + shell_quote(path);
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
    // underrun at the device, however many cycles see it, and one line for
    // it. A host that holds the player off its core once more makes another
    // (once one the player was never told of, most likely at the end of the
    // file, where the device can run dry before the drain): never more lines
    // than underruns.
    const player_result r = p.play({{"Bits per sample", 200, "d\n"},
                                    {"Underruns since the file started: 0", 100, "", 0, 300},
                                    {"underrun occurred", 300, "d\n"}});
    EXPECT_NE(r.out.find("\nDevice: default"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nFormat: S32_LE   Rate: 44100 Hz   Channels: 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nPeriod: 441 frames   Buffer: 4410 frames (100.0 ms)\n"), std::string::npos) << r.out;
    ASSERT_GE(r.underruns.size(), 1u);
    const std::string shown = "Underruns since the file started: ";
    const size_t last = r.out.rfind(shown);
    ASSERT_NE(last, std::string::npos) << r.out;
    const size_t count = std::stoul(r.out.substr(last + shown.size()));
    EXPECT_GE(count, 1u) << r.out;
    EXPECT_LE(count, r.underruns.size()) << r.out;
    EXPECT_GE(count_of(r.err, "underrun occurred"), 1u) << r.err;
    EXPECT_LE(count_of(r.err, "underrun occurred"), r.underruns.size()) << r.err;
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

// A buffer the words would refuse, left in a settings file or made by a
// device that can only come near the request, ends playback with the
// geometry and the reason before any sound.
TEST(DeviceStatus, InstalledBufferThatRunsDryIsRefusedWithTheReason)
{
    settings_t s;
    s.colour = 0;
    s.period_time = 0;
    s.buffer_time = 1;
    player_fixture p(s);
    p.run.clocked.profile = "usb_dac";
    make_tone(p.music + "/a.flac", 0.3);
    const player_result r = p.play();
    EXPECT_NE(r.err.find("\nunable to play with a period of "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": a buffer under 10 ms runs dry\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.sink_all().empty());
    EXPECT_TRUE(r.underruns.empty());
}

namespace {

// The answers "d" printed, each from its "Format: " line to its
// "Bit-perfect: " line.
std::vector<std::string> status_answers(const std::string& out)
{
    std::vector<std::string> answers;
    for (size_t at = out.find("\nFormat: "); at != std::string::npos; at = out.find("\nFormat: ", at + 1)) {
        const size_t verdict = out.find("Bit-perfect: ", at);
        const size_t end = verdict == std::string::npos ? std::string::npos : out.find('\n', verdict);
        answers.push_back(out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at));
    }
    return answers;
}

// What "d" tells of a set-up the device recorded, before anything played:
// the device as installed, and a verdict on its own plugin chain (the
// clocked device names the recording of each set-up in it).
void expect_unplayed_status(const std::string& answer, const device_setup& s)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "Format: %s   Rate: %u Hz   Channels: %u\nPeriod: %lu frames   Buffer: %lu frames (%.1f ms)\n"
                  "Delay: 0.0 ms   Underruns since the file started: 0\nBit-perfect: ",
                  s.format.c_str(), s.rate, s.channels, s.period_frames, s.buffer_frames,
                  double(s.buffer_frames) * 1000.0 / s.rate);
    EXPECT_EQ(answer.substr(0, std::strlen(text)), text);
    EXPECT_NE(answer.find("recording " + s.file + "\""), std::string::npos) << answer;
}

}  // namespace

// Full Memory without fast start: "d" during a load tells the device as it
// was set up for the file loading, both when nothing was set up before in
// the process and after a file of another rate; "n" and "s" during the
// loads send nothing of that file, so each answer came while its load ran.
TEST(DeviceStatus, WordDuringAFullMemoryLoadTellsTheDeviceSetUpForIt)
{
    settings_t s = device_like_settings(0);
    s.fast_start = 0;
    player_fixture p(s);
    p.run.clocked.profile = "usb_dac";
    // At 192 kHz a minute is 92 MB to load: the words land during it.
    make_tone(p.music + "/1.flac", 60.0, 192000);
    const bytes_t second = make_tone_flac(p.music + "/2.flac", 0.3, 550, 2, 48000);
    const player_result r = p.run_script({{"> ", 0, "1\n"},
                                          {".", 0, "d\n"},
                                          {"Bit-perfect: ", 0, "n\n"},
                                          {"(2/2)", 100, "lp7\n", 250},
                                          {"Lines per page: 7", 0, "1\n"},
                                          {".", 0, "d\n"},
                                          {"Bit-perfect: ", 0, "s\n"},
                                          {"> ", 300, "x\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(r.setups.size(), 3u) << r.err;
    ASSERT_EQ(r.sink.size(), 3u);
    EXPECT_TRUE(r.sink[0].empty() && r.sink[2].empty()) << "the loads were under way";
    EXPECT_TRUE(r.sink[1] == second);
    const std::vector<std::string> answers = status_answers(r.out);
    ASSERT_EQ(answers.size(), 2u) << r.out;
    expect_unplayed_status(answers[0], r.setups[0]);
    expect_unplayed_status(answers[1], r.setups[2]);
    EXPECT_EQ(r.setups[2].rate, 192000u);
}
