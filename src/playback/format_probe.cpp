// The start-up probes of "default".
#include "playback/format_probe.hpp"

#include <alsa/asoundlib.h>

#include "playback/alsa_messages.hpp"
#include "playback/output_formats.hpp"

bool probe_sample_format(sample_format format)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);  // zero-filled, on this stack frame
    // Starts from the device's full configuration space, so the format test below is checked
    // against everything "default" allows with interleaved access.
    snd_pcm_hw_params_any(pcm, params);
    snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    const int result = snd_pcm_hw_params_set_format(pcm, params, format_row(format).alsa);
    // The parameters are never installed, and the device is closed on both outcomes before the
    // result is returned.
    snd_pcm_close(pcm);
    return result >= 0;
}

status check_default_device()
{
    const alsa_message_capture messages;
    snd_pcm_t* pcm = nullptr;
    if (const int err = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0); err < 0)
        return status::failure(fault::device_unopenable, err, messages.words());
    snd_pcm_close(pcm);
    return {};
}

namespace {

bool is_last_pcm_row(const output_format_row& row)
{
    // Compares addresses, so the argument must be an element of format_rows() itself, not a copy.
    const std::span<const output_format_row> rows = format_rows();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (it->family == sample_family::pcm)
            return &*it == &row;
    return false;
}

}  // namespace

device_capabilities find_device_capabilities(bool (*accepts)(sample_format format))
{
    device_capabilities caps;
    for (const output_format_row& row : format_rows()) {
        // The first accepted DSD row in table order wins; with none, native_dsd keeps its default.
        if (row.family == sample_family::dsd && accepts(row.format)) {
            caps.native_dsd = row.format;
            break;
        }
    }
    // The last PCM format is taken without a test: every device takes some
    // PCM, and a player that could send none would be of no use.
    for (const output_format_row& row : format_rows()) {
        if (row.family != sample_family::pcm)
            continue;
        caps.pcm_format = row.format;
        // With PCM rows A, B, C where A and B are refused, C is chosen without calling accepts.
        if (is_last_pcm_row(row) || accepts(row.format))
            break;
    }
    // Derived from the chosen PCM row, whichever way it was reached.
    caps.pcm_holds_dop = holds_dop(format_row(caps.pcm_format));
    return caps;
}
