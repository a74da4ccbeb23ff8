#include <gtest/gtest.h>

#include <vector>

#include "console/console_plan.hpp"
#include "console/display.hpp"
#include "core/player_state.hpp"
#include "core/settings.hpp"
#include "playback/format_probe.hpp"
#include "playback/playback_routines.hpp"

namespace {

using sf = sample_format;
std::vector<sf> probed;
std::vector<sf> accepted;

bool fake_accepts(sf format)
{
    probed.push_back(format);
    for (sf f : accepted)
        if (f == format)
            return true;
    return false;
}

}  // namespace

TEST(RoutineSelection, ProbesInOrderAndTakesTheWidestPcmFormat)
{
    const std::vector<sf> all_probes{sf::dsd_u32_be, sf::dsd_u32_le, sf::s32_le, sf::s24_3le};
    const struct {
        std::vector<sf> accepted;
        std::vector<sf> probes;
        sf output_format;
        uint8_t be, le;
    } cases[] = {
        {{sf::dsd_u32_be, sf::dsd_u32_le, sf::s32_le, sf::s24_3le, sf::s16_le},
         {sf::dsd_u32_be, sf::dsd_u32_le, sf::s32_le}, sf::s32_le, 1, 1},
        {{sf::dsd_u32_le, sf::s24_3le, sf::s16_le}, all_probes, sf::s24_3le, 0, 1},
        {{sf::dsd_u32_be}, all_probes, sf::s16_le, 1, 0},
        {{}, all_probes, sf::s16_le, 0, 0},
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
        sf output_format;
        playback_routine_t routine;
        const char* first_line;
    } cases[] = {
        {0, sf::s32_le, full_memory_playback<32>, "32 bit output\n"},
        {0, sf::s24_3le, full_memory_playback<24>, "24 bit output\n"},
        {0, sf::s16_le, full_memory_playback<16>, "16 bit output\n"},
        {1, sf::s32_le, direct_input_playback<32>, "32 bit output\n"},
        {1, sf::s24_3le, direct_input_playback<24>, "24 bit output\n"},
        {1, sf::s16_le, direct_input_playback<16>, "16 bit output\n"},
    };
    for (const auto& c : cases) {
        settings.direct_input = c.direct_input;
        player.output_format = c.output_format;
        testing::internal::CaptureStdout();
        show_output_settings();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(routine_for(current_plan()), c.routine);
        EXPECT_EQ(out.rfind(c.first_line, 0), 0u) << out;
        EXPECT_NE(out.find(c.direct_input ? "Mode: Direct Input\n" : "Mode: Full Memory\n"), std::string::npos);
    }
    settings = settings_t{};
}
