#include "playback/format_probe.hpp"

#include <alsa/asoundlib.h>


bool probe_sample_format(int format)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);  // zero-filled, on this stack frame
    snd_pcm_hw_params_any(pcm, params);
    snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    const int result = snd_pcm_hw_params_set_format(pcm, params, static_cast<snd_pcm_format_t>(format));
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
