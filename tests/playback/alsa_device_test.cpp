// The device set-up: the announced buffer, the probed formats, period and
// buffer requests.
#include <gtest/gtest.h>

#include "console/display.hpp"
#include "core/player_state.hpp"
#include "playback/alsa_device.hpp"
#include "playback/format_probe.hpp"
#include "sink_session.hpp"

TEST(AlsaDevice, AnnouncedBufferTimeIsPeriodTimeScaledByFrames)
{
    device_geometry g;
    g.period_size = 1024;
    g.period_time = 23219;
    g.buffer_size = 4096;
    g.buffer_time = 1;  // not used by the announcement
    EXPECT_EQ(announced_buffer_time(g), 92876u);
    g.period_size = 0;
    EXPECT_EQ(announced_buffer_time(g), 0u);
}

TEST(AlsaDevice, SinkAcceptsTheProbedFormats)
{
    sink_session sink;
    EXPECT_TRUE(check_default_device().ok());
    for (sample_format format : {sample_format::s32_le, sample_format::s24_3le, sample_format::s16_le,
                                 sample_format::dsd_u32_be, sample_format::dsd_u32_le})
        EXPECT_TRUE(probe_sample_format(format)) << int(format);
}

namespace {

device_geometry configure_with(const geometry_request& s)
{
    snd_pcm_t* pcm = nullptr;
    EXPECT_EQ(snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0), 0);
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_hw_params_any(pcm, params);
    snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S32_LE);
    snd_pcm_hw_params_set_channels(pcm, params, 2);
    snd_pcm_hw_params_set_rate(pcm, params, 48000, 0);
    configure_period_buffer(pcm, params, s);
    EXPECT_EQ(snd_pcm_hw_params(pcm, params), 0);
    const device_geometry g = read_back_geometry(params);
    snd_pcm_close(pcm);
    return g;
}

}  // namespace

TEST(AlsaDevice, PeriodAndBufferSettingsTimeWinsOverSize)
{
    sink_session sink;
    struct row {
        int period_size, period_time, buffer_size, buffer_time;
        snd_pcm_uframes_t want_period_frames, want_buffer_frames;
    } rows[] = {
        // time wins over size in both pairs (48 kHz: 10 ms = 480 frames)
        {1024, 10000, 8192, 80000, 480, 3840},
        // sizes alone
        {1024, -1, 8192, -1, 1024, 8192},
        // times alone
        {-1, 20000, -1, 160000, 960, 7680},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.period_size);
        geometry_request s;
        s.period_size = r.period_size;
        s.period_time = r.period_time;
        s.buffer_size = r.buffer_size;
        s.buffer_time = r.buffer_time;
        const device_geometry g = configure_with(s);
        EXPECT_EQ(g.period_size, r.want_period_frames);
        EXPECT_EQ(g.buffer_size, r.want_buffer_frames);
    }

    // 0 is a value like any other, not "leave it to the device": it asks for
    // the smallest period and buffer, where -1 leaves the sink's own choice.
    geometry_request zero;
    zero.period_time = 0;
    zero.buffer_size = 0;
    const device_geometry smallest = configure_with(zero);
    const device_geometry chosen = configure_with(geometry_request{});
    EXPECT_LT(smallest.period_size, chosen.period_size);
    EXPECT_LT(smallest.buffer_size, chosen.buffer_size);
}
