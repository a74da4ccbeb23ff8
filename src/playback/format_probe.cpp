#include "playback/format_probe.hpp"

#include <alsa/asoundlib.h>

#include "core/player_state.hpp"
#include "playback/output_formats.hpp"

bool probe_sample_format(sample_format format)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);  // zero-filled, on this stack frame
    snd_pcm_hw_params_any(pcm, params);
    snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    const int result = snd_pcm_hw_params_set_format(pcm, params, format_row(format).alsa);
    snd_pcm_close(pcm);
    return result >= 0;
}

int check_default_device()
{
    snd_pcm_t* pcm = nullptr;
    const int result = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (result < 0)
        return result;
    snd_pcm_close(pcm);
    return 0;
}

void probe_device_capabilities(bool (*accepts)(sample_format format))
{
    player.dsd_be_supported = accepts(sample_format::dsd_u32_be);
    player.dsd_le_supported = accepts(sample_format::dsd_u32_le);
    if (accepts(sample_format::s32_le))
        player.output_format = sample_format::s32_le;
    else if (accepts(sample_format::s24_3le))
        player.output_format = sample_format::s24_3le;
    else
        player.output_format = sample_format::s16_le;  // taken without a test
}
