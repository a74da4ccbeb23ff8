#pragma once
// What a model of DAC accepts, as its driver states it to ALSA: formats,
// rates, channel counts, period and buffer ranges in bytes, and the channel
// map it reports for each channel count.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <string>
#include <vector>

struct device_profile {
    std::vector<snd_pcm_format_t> formats;
    std::vector<unsigned> rates;  // the discrete rates; empty: rate_min..rate_max
    unsigned rate_min = 0, rate_max = 0;
    std::vector<unsigned> channels;
    unsigned period_bytes_min = 0, period_bytes_max = 0;
    unsigned buffer_bytes_min = 0, buffer_bytes_max = 0;
    unsigned periods_min = 0, periods_max = 0;
    // One fixed map per channel count it covers; none at all for a device
    // that reports no map.
    std::vector<std::vector<unsigned>> chmaps;
};

// The named models: "usb_dac", "onboard", "any", "i2s_dac". False for
// another name.
bool named_profile(const std::string& name, device_profile& profile);

// Applies one configuration entry that overrides a part of the profile:
// formats, rates, rate_range, channels, period_bytes, buffer_bytes, periods,
// chmap. Returns 1 when `id` is not such an entry, 0 when applied, -EINVAL
// when its value is malformed.
int apply_override(const std::string& id, snd_config_t* value, device_profile& profile);

// Installs the profile as the plugin's hardware constraints, so that ALSA's
// own refinement refuses what the device does not take.
int constrain(snd_pcm_ioplug_t* io, const device_profile& profile);

// The answers to snd_pcm_query_chmaps and snd_pcm_get_chmap, allocated with
// malloc as alsa-lib frees them; null when the device reports no map.
snd_pcm_chmap_query_t** query_chmaps(const device_profile& profile);
snd_pcm_chmap_t* chmap_for(const device_profile& profile, unsigned channels);
