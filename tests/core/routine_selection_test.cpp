/*
 * Drives two pieces of start-up code through the shared globals player and settings.
 * probe_device_capabilities gets fake_accepts as its probe, so the test sees each format asked for
 * and decides which are accepted. select_playback_routine then reads settings.direct_input and
 * player.output_format, writes player.playback_routine and prints a description.
 */
#include <gtest/gtest.h>

#include <vector>

#include "console/settings.hpp"
#include "core/player_state.hpp"
#include "core/startup.hpp"
#include "playback/playback_routines.hpp"

namespace {

std::vector<int> probed;
std::vector<int> accepted;

// Records every format asked for, in order, and accepts only those listed in accepted.
bool fake_accepts(int format)
{
    probed.push_back(format);
    for (int f : accepted)
        if (f == format)
            return true;
    return false;
}

}  // namespace

// In the first row the third probe is accepted and probing stops there. When it is refused the
// fourth is tried. With nothing accepted the output stays 16-bit and both DSD flags stay 0.
TEST(RoutineSelection, ProbesInOrderAndTakesTheWidestPcmFormat)
{
    const struct {
        std::vector<int> accepted;
        std::vector<int> probes;
        int32_t output_format;
        uint8_t be, le;
    } cases[] = {
        {{52, 50, 10, 32, 2}, {52, 50, 10}, format_s32_le, 1, 1},
        {{50, 32, 2}, {52, 50, 10, 32}, format_s24_3le, 0, 1},
        {{52}, {52, 50, 10, 32}, format_s16_le, 1, 0},
        {{}, {52, 50, 10, 32}, format_s16_le, 0, 0},
    };
    for (const auto& c : cases) {
        accepted = c.accepted;
        probed.clear();
        probe_device_capabilities(fake_accepts);
        EXPECT_EQ(probed, c.probes);
        EXPECT_EQ(player.output_format, c.output_format);
        EXPECT_EQ(player.dsd_be_supported, c.be);
        EXPECT_EQ(player.dsd_le_supported, c.le);
    }
}

TEST(RoutineSelection, SixRoutinesByModeAndWidth)
{
    const struct {
        int32_t direct_input;
        int32_t output_format;
        playback_routine_t routine;
        const char* first_line;
    } cases[] = {
        {0, format_s32_le, full_memory_playback<32>, "32 bit output\n"},
        {0, format_s24_3le, full_memory_playback<24>, "24 bit output\n"},
        {0, format_s16_le, full_memory_playback<16>, "16 bit output\n"},
        {0, 999, full_memory_playback<16>, "16 bit output\n"},
        {1, format_s32_le, direct_input_playback<32>, "32 bit output\n"},
        {1, format_s24_3le, direct_input_playback<24>, "24 bit output\n"},
        {1, format_s16_le, direct_input_playback<16>, "16 bit output\n"},
    };
    for (const auto& c : cases) {
        settings.direct_input = c.direct_input;
        player.output_format = c.output_format;
        testing::internal::CaptureStdout();
        select_playback_routine();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(player.playback_routine, c.routine);
        // rfind from position 0 can only match at the very start, so this asserts the output
        // begins with the expected line.
        EXPECT_EQ(out.rfind(c.first_line, 0), 0u) << out;
        EXPECT_NE(out.find(c.direct_input ? "Mode: Direct Input\n" : "Mode: Full Memory\n"), std::string::npos);
    }
    // Puts the global settings back to their defaults for the tests that follow.
    settings = settings_t{};
}
