// The device's own channel map, read once it is set up: the clocked device
// in-process, with an HDA map, a WAVE-order map and none.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/player_state.hpp"
#include "playback/device_speakers.hpp"
#include "support/clocked_device.hpp"
#include "support/player_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using sp = speaker;

}  // namespace

// Each profile of the clocked device is paired with the routing expected from its map: "onboard"
// must be reordered, "any" keeps the source order, and an empty chmap gives no device map.
TEST(SpeakerRoute, TheDevicesOwnMapIsReadOnceItIsSetUp)
{
    // The clocked device's maps: an HDA order, WAVE order, and none.
    struct row {
        const char* profile;
        const char* extra;
        channel_routing routing;
    };
    for (const row r : {row{"onboard", "", channel_routing::reordered}, row{"any", "", channel_routing::same_order},
                        row{"any", "chmap [ ]", channel_routing::no_device_map}}) {
        SCOPED_TRACE(std::string(r.profile) + " " + r.extra);
        temp_dir dir;
        clocked_options o;
        o.profile = r.profile;
        o.extra = r.extra;
        test_pcm pcm(write_alsa_config(dir.path(), alsa_setup::clocked, o));
        ASSERT_EQ(pcm.open_error(), 0);
        // The map is read only after snd_pcm_hw_params fixes 6 channels of S32_LE at 48000 Hz,
        // interleaved.
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        ASSERT_GE(snd_pcm_hw_params_any(pcm, hw), 0);
        ASSERT_GE(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED), 0);
        ASSERT_GE(snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S32_LE), 0);
        ASSERT_GE(snd_pcm_hw_params_set_channels(pcm, hw, 6), 0);
        ASSERT_GE(snd_pcm_hw_params_set_rate(pcm, hw, 48000, 0), 0);
        ASSERT_GE(snd_pcm_hw_params(pcm, hw), 0);

        // The source is 5.1 with back surrounds in WAVE order.
        audio_format_t f;
        f.channels = 6;
        f.speakers.channels = 6;
        const speaker five_one[] = {sp::front_left, sp::front_right, sp::front_center,
                                    sp::lfe,        sp::back_left,   sp::back_right};
        std::copy(five_one, five_one + 6, f.speakers.at);
        // order_for_device returns the order and also records it in player.speaker_order, which
        // the checks below read.
        const channel_order order = order_for_device(pcm, f);
        EXPECT_EQ(int(player.speaker_order.routing), int(r.routing));
        EXPECT_EQ(order.identity, r.routing != channel_routing::reordered);
        EXPECT_EQ(int(player.speaker_order.channels), 6);
        // In every case the source side keeps the file's own layout, so position 4 stays
        // back_left.
        EXPECT_EQ(int(player.speaker_order.source[4]), int(sp::back_left));
        if (!order.identity) {
            // Each device channel names the source channel it draws from. The HDA order FL FR BL
            // BR FC LFE takes device 2 from source 4 (BL) and device 4 from source 2 (FC).
            EXPECT_EQ(std::vector<int>(order.source_of, order.source_of + 6), (std::vector<int>{0, 1, 4, 5, 2, 3}));
            EXPECT_EQ(int(player.speaker_order.device[2]), int(sp::back_left));
        }
    }
}
