// What an ALSA error means for a running stream.
#include "playback/alsa_errors.hpp"

#include <cerrno>

device_fault recover_device(snd_pcm_t* pcm, int err)
{
    if (err == -EPIPE || err == -ESTRPIPE || err == -EINTR) {
        // snd_pcm_recover resumes a suspended device (or prepares it when it
        // cannot resume) and prepares one that ran dry.
        return snd_pcm_recover(pcm, err, 1) == 0 ? device_fault::recovered : device_fault::lost;
    }
    if (err == -EAGAIN)
        return device_fault::recovered;
    return device_fault::lost;
}

bool device_state_lost(snd_pcm_state_t state)
{
    return state == SND_PCM_STATE_DISCONNECTED;
}

const char* alsa_error_text(int err)
{
    return snd_strerror(err);
}
