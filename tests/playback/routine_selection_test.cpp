// The start-up probes and the plan they lead to: the widest PCM format the
// device takes, its native DSD format, and the memory mode of the settings.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "console/console_plan.hpp"
#include "console/display.hpp"
#include "core/player_state.hpp"
#include "core/settings.hpp"
#include "playback/format_probe.hpp"
#include "core/stream_plan.hpp"

namespace {

using sf = sample_format;
// Every format find_device_capabilities asks about, in the order asked; cleared before each case
// so the sequence can be compared whole.
std::vector<sf> probed;
// The formats the fake device takes, set per case before probing.
std::vector<sf> accepted;

// Stands in for the device: records each probe, then answers by searching `accepted`.
bool fake_accepts(sf format)
{
    probed.push_back(format);
    for (sf f : accepted)
        if (f == format)
            return true;
    return false;
}

}  // namespace

// The expected probe lists show that the search stops at the first accepted format in each family.
// In the first case dsd_u32_le and s24_3le are never asked once dsd_u32_be and s32_le are taken.
// s16_le is never probed at all: it is the fallback when neither wider PCM format is accepted.
// pcm_holds_dop is expected only where the PCM format is wider than 16 bits.
TEST(RoutineSelection, ProbesInOrderAndTakesTheWidestPcmFormat)
{
    const struct {
        std::vector<sf> accepted;
        std::vector<sf> probes;
        sf pcm_format;
        std::optional<sf> native;
        bool dop;
    } cases[] = {
        {{sf::dsd_u32_be, sf::dsd_u32_le, sf::s32_le, sf::s24_3le, sf::s16_le},
         {sf::dsd_u32_be, sf::s32_le}, sf::s32_le, sf::dsd_u32_be, true},
        {{sf::dsd_u32_le, sf::s24_3le, sf::s16_le}, {sf::dsd_u32_be, sf::dsd_u32_le, sf::s32_le, sf::s24_3le},
         sf::s24_3le, sf::dsd_u32_le, true},
        {{sf::dsd_u32_be}, {sf::dsd_u32_be, sf::s32_le, sf::s24_3le}, sf::s16_le, sf::dsd_u32_be, false},
        {{}, {sf::dsd_u32_be, sf::dsd_u32_le, sf::s32_le, sf::s24_3le}, sf::s16_le, std::nullopt, false},
    };
    for (const auto& c : cases) {
        accepted = c.accepted;
        probed.clear();
        // The probe callback is the only way capabilities are found, so `probed` captures the
        // whole start-up sequence.
        const device_capabilities caps = find_device_capabilities(fake_accepts);
        EXPECT_EQ(probed, c.probes);
        EXPECT_EQ(caps.pcm_format, c.pcm_format);
        EXPECT_EQ(caps.native_dsd, c.native);
        EXPECT_EQ(caps.pcm_holds_dop, c.dop);
    }
}

// The width line start-up shows, and the plan of each memory mode and PCM
// format; DSD goes out as asked only where the device carries it.
TEST(RoutineSelection, PlanByModeAndFormat)
{
    const struct {
        int32_t direct_input;
        sf pcm_format;
        const char* first_line;
    } cases[] = {
        {0, sf::s32_le, "32 bit output\n"}, {0, sf::s24_3le, "24 bit output\n"}, {0, sf::s16_le, "16 bit output\n"},
        {1, sf::s32_le, "32 bit output\n"}, {1, sf::s24_3le, "24 bit output\n"}, {1, sf::s16_le, "16 bit output\n"},
    };
    for (const auto& c : cases) {
        // `settings` and `player` are globals read by show_output_settings and current_plan; each
        // case overwrites them, and they are reset at the end.
        settings.direct_input = c.direct_input;
        // Probing with an all-accepting device fills native_dsd; the PCM fields are then
        // overridden per case.
        player.capabilities = find_device_capabilities([](sf) { return true; });
        player.capabilities.pcm_format = c.pcm_format;
        player.capabilities.pcm_holds_dop = c.pcm_format != sf::s16_le;
        testing::internal::CaptureStdout();
        show_output_settings();
        const std::string out = testing::internal::GetCapturedStdout();
        const stream_plan plan = current_plan();
        EXPECT_EQ(plan.direct_input, c.direct_input != 0);
        EXPECT_EQ(plan.pcm_format, c.pcm_format);
        // rfind at position 0 is a prefix test: the width line must come first.
        EXPECT_EQ(out.rfind(c.first_line, 0), 0u) << out;
        EXPECT_NE(out.find(c.direct_input ? "Mode: Direct Input\n" : "Mode: Full Memory\n"), std::string::npos);
        // A 16-bit device cannot hold DoP, so DoP asked there becomes PCM; every other mode is
        // expected as asked while native DSD is present.
        for (const int mode : {0, 1, 2}) {
            settings.dsd_mode = mode;
            const dsd_carrier asked = dsd_carrier(mode);
            const dsd_carrier expected =
                asked == dsd_carrier::dop && c.pcm_format == sf::s16_le ? dsd_carrier::pcm : asked;
            EXPECT_EQ(current_plan().carrier, expected) << mode;
        }
        settings.dsd_mode = 2;
        // With native DSD gone, mode 2 is expected to fall back to DoP, or to PCM on a 16-bit
        // device.
        player.capabilities.native_dsd.reset();
        EXPECT_EQ(current_plan().carrier, c.pcm_format == sf::s16_le ? dsd_carrier::pcm : dsd_carrier::dop);
    }
    // Restores defaults so later tests do not inherit this test's globals.
    settings = settings_t{};
    player.capabilities = {};
}

// The one carrier rule: DSD leaves as the plan asks for one or two channels
// up to DSD512, as PCM otherwise; native DSD refuses a rate it cannot carry.
TEST(RoutineSelection, CarrierRule)
{
    // Only the carrier is varied; carrier_for decides from it, the channel count and the rate.
    stream_plan plan;
    const struct {
        dsd_carrier asked;
        int channels;
        int64_t rate;
        std::optional<dsd_carrier> carrier;
    } cases[] = {
        {dsd_carrier::dop, 2, 2822400, dsd_carrier::dop},
        {dsd_carrier::dop, 1, 22579200, dsd_carrier::dop},
        {dsd_carrier::native, 2, 11289600, dsd_carrier::native},
        {dsd_carrier::dop, 3, 2822400, dsd_carrier::pcm},
        {dsd_carrier::native, 6, 2822400, dsd_carrier::pcm},
        {dsd_carrier::dop, 2, 45158400, dsd_carrier::pcm},
        {dsd_carrier::native, 2, 45158400, dsd_carrier::pcm},
        {dsd_carrier::dop, 2, 3072000, dsd_carrier::dop},
        {dsd_carrier::native, 2, 3072000, std::nullopt},
        {dsd_carrier::pcm, 2, 2822400, dsd_carrier::pcm},
    };
    // 22579200 is 8 × 2822400 and still carries DoP, while 16 × 2822400 falls to PCM. Three or
    // more channels go as PCM. 3072000 carries DoP, but native gives nullopt, a refusal rather
    // than a PCM fallback.
    for (const auto& c : cases) {
        plan.carrier = c.asked;
        EXPECT_EQ(carrier_for(plan, c.channels, c.rate), c.carrier)
            << int(c.asked) << " " << c.channels << " " << c.rate;
    }
}
