// The models of DAC the clocked test device plays, and what a configuration
// changes of them.
#include "device_profile.hpp"

#include <errno.h>

#include <cstdlib>
#include <cstring>

namespace {

// WAVE (WAVEFORMATEXTENSIBLE) default speaker order for 1 to 8 channels,
// in ALSA's names: back is RL/RR, side SL/SR, back centre RC.
const std::vector<std::vector<unsigned>> wave_maps = {
    {SND_CHMAP_MONO},
    {SND_CHMAP_FL, SND_CHMAP_FR},
    {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC},
    {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR},
    {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_RL, SND_CHMAP_RR},
    {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_RL, SND_CHMAP_RR},
    {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_RC, SND_CHMAP_SL, SND_CHMAP_SR},
    {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_RL, SND_CHMAP_RR, SND_CHMAP_SL,
     SND_CHMAP_SR},
};

device_profile usb_dac()
{
    // A USB Audio Class 2 DAC: one 32-bit slot format for PCM and native
    // DSD, the rate families of 44.1 and 48 kHz up to 768 kHz (DSD64 to
    // DSD512 ride on 88.2 to 705.6 kHz). Its buffer is 2 s at the lowest
    // rate, so at most 2 s at every rate.
    device_profile p;
    p.formats = {SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_DSD_U32_BE};
    p.rates = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};
    p.channels = {2};
    p.period_bytes_min = 64;
    p.period_bytes_max = 352800;
    p.buffer_bytes_min = 128;
    p.buffer_bytes_max = 2 * 44100 * 8;
    p.periods_min = 2;
    p.periods_max = 1024;
    p.chmaps = {wave_maps[1]};
    return p;
}

device_profile onboard()
{
    // An HD Audio codec on the main board: 16 and 32-bit PCM up to 192 kHz,
    // stereo or 5.1 in the order HDA and HDMI outputs report, and a 4 MiB
    // preallocated buffer (over 20 s of 16-bit stereo at 44.1 kHz).
    device_profile p;
    p.formats = {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S32_LE};
    p.rates = {44100, 48000, 88200, 96000, 176400, 192000};
    p.channels = {2, 6};
    p.period_bytes_min = 128;
    p.period_bytes_max = 2 * 1024 * 1024;
    p.buffer_bytes_min = 256;
    p.buffer_bytes_max = 4 * 1024 * 1024;
    p.periods_min = 2;
    p.periods_max = 32;
    p.chmaps = {wave_maps[1],
                {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR, SND_CHMAP_FC, SND_CHMAP_LFE}};
    return p;
}

device_profile any()
{
    // Everything the player can send, at any rate and 1 to 8 channels, for
    // tests about pace rather than about what a device refuses.
    device_profile p;
    p.formats = {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_3LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_DSD_U32_LE,
                 SND_PCM_FORMAT_DSD_U32_BE};
    p.rate_min = 1000;
    p.rate_max = 3072000;
    p.channels = {1, 2, 3, 4, 5, 6, 7, 8};
    p.period_bytes_min = 16;
    p.period_bytes_max = 32 * 1024 * 1024;
    p.buffer_bytes_min = 32;
    p.buffer_bytes_max = 64 * 1024 * 1024;
    p.periods_min = 2;
    p.periods_max = 4096;
    p.chmaps = wave_maps;
    return p;
}

device_profile i2s_dac()
{
    // A stereo I2S DAC board: no channel map at all, and a small DMA buffer
    // (512 KiB: 1.5 s of 32-bit stereo at 44.1 kHz, 170 ms at 384 kHz).
    device_profile p;
    p.formats = {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S32_LE};
    p.rates = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
    p.channels = {2};
    p.period_bytes_min = 32;
    p.period_bytes_max = 256 * 1024;
    p.buffer_bytes_min = 64;
    p.buffer_bytes_max = 512 * 1024;
    p.periods_min = 2;
    p.periods_max = 255;
    return p;
}

int get_unsigned(snd_config_t* node, unsigned& out)
{
    long value = 0;
    if (snd_config_get_integer(node, &value) < 0 || value < 0)
        return -EINVAL;
    out = unsigned(value);
    return 0;
}

// Every member of a compound (an array in the configuration), in order.
template <typename F>
int for_each_member(snd_config_t* value, F&& each)
{
    if (snd_config_get_type(value) != SND_CONFIG_TYPE_COMPOUND)
        return -EINVAL;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, value)
    {
        const int err = each(snd_config_iterator_entry(i));
        if (err < 0)
            return err;
    }
    return 0;
}

int read_unsigned_list(snd_config_t* value, std::vector<unsigned>& out)
{
    std::vector<unsigned> list;
    const int err = for_each_member(value, [&](snd_config_t* member) {
        unsigned v = 0;
        const int e = get_unsigned(member, v);
        list.push_back(v);
        return e;
    });
    if (err < 0)
        return err;
    out = list;
    return 0;
}

int read_pair(snd_config_t* value, unsigned& low, unsigned& high)
{
    std::vector<unsigned> pair;
    const int err = read_unsigned_list(value, pair);
    if (err < 0 || pair.size() != 2 || pair[0] > pair[1])
        return -EINVAL;
    low = pair[0];
    high = pair[1];
    return 0;
}

int read_formats(snd_config_t* value, std::vector<snd_pcm_format_t>& out)
{
    std::vector<snd_pcm_format_t> list;
    const int err = for_each_member(value, [&](snd_config_t* member) {
        const char* name = nullptr;
        if (snd_config_get_string(member, &name) < 0)
            return -EINVAL;
        const snd_pcm_format_t format = snd_pcm_format_value(name);
        if (format == SND_PCM_FORMAT_UNKNOWN)
            return -EINVAL;
        list.push_back(format);
        return 0;
    });
    if (err < 0)
        return err;
    out = list;
    return 0;
}

// Each member a map in alsa-lib's text form, "FL,FR,FC".
int read_chmaps(snd_config_t* value, std::vector<std::vector<unsigned>>& out)
{
    std::vector<std::vector<unsigned>> maps;
    const int err = for_each_member(value, [&](snd_config_t* member) {
        const char* text = nullptr;
        if (snd_config_get_string(member, &text) < 0)
            return -EINVAL;
        snd_pcm_chmap_t* map = snd_pcm_chmap_parse_string(text);
        if (!map)
            return -EINVAL;
        maps.emplace_back(map->pos, map->pos + map->channels);
        std::free(map);
        return 0;
    });
    if (err < 0)
        return err;
    out = maps;
    return 0;
}

}  // namespace

bool named_profile(const std::string& name, device_profile& profile)
{
    if (name == "usb_dac")
        profile = usb_dac();
    else if (name == "onboard")
        profile = onboard();
    else if (name == "any")
        profile = any();
    else if (name == "i2s_dac")
        profile = i2s_dac();
    else
        return false;
    return true;
}

int apply_override(const std::string& id, snd_config_t* value, device_profile& p)
{
    if (id == "formats")
        return read_formats(value, p.formats);
    if (id == "rates") {
        const int err = read_unsigned_list(value, p.rates);
        return err < 0 || p.rates.empty() ? -EINVAL : 0;
    }
    if (id == "rate_range") {
        p.rates.clear();
        return read_pair(value, p.rate_min, p.rate_max);
    }
    if (id == "channels")
        return read_unsigned_list(value, p.channels);
    if (id == "period_bytes")
        return read_pair(value, p.period_bytes_min, p.period_bytes_max);
    if (id == "buffer_bytes")
        return read_pair(value, p.buffer_bytes_min, p.buffer_bytes_max);
    if (id == "periods")
        return read_pair(value, p.periods_min, p.periods_max);
    if (id == "chmap")
        return read_chmaps(value, p.chmaps);
    return 1;
}

int constrain(snd_pcm_ioplug_t* io, const device_profile& p)
{
    // Interleaved only, read/write or memory-mapped, as USB and HDA drivers
    // offer it.
    static const unsigned access[] = {SND_PCM_ACCESS_MMAP_INTERLEAVED, SND_PCM_ACCESS_RW_INTERLEAVED};
    const std::vector<unsigned> formats(p.formats.begin(), p.formats.end());
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, unsigned(formats.size()), formats.data());
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_CHANNELS, unsigned(p.channels.size()),
                                            p.channels.data());
    if (err >= 0)
        err = p.rates.empty()
                  ? snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, p.rate_min, p.rate_max)
                  : snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_RATE, unsigned(p.rates.size()),
                                                  p.rates.data());
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, p.period_bytes_min,
                                              p.period_bytes_max);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, p.buffer_bytes_min,
                                              p.buffer_bytes_max);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, p.periods_min, p.periods_max);
    return err;
}

snd_pcm_chmap_query_t** query_chmaps(const device_profile& p)
{
    if (p.chmaps.empty())
        return nullptr;
    auto** maps = static_cast<snd_pcm_chmap_query_t**>(std::calloc(p.chmaps.size() + 1, sizeof(void*)));
    if (!maps)
        return nullptr;
    for (size_t i = 0; i < p.chmaps.size(); ++i) {
        const std::vector<unsigned>& positions = p.chmaps[i];
        auto* entry = static_cast<snd_pcm_chmap_query_t*>(
            std::malloc(sizeof(snd_pcm_chmap_query_t) + positions.size() * sizeof(unsigned)));
        if (!entry) {
            snd_pcm_free_chmaps(maps);
            return nullptr;
        }
        entry->type = SND_CHMAP_TYPE_FIXED;
        entry->map.channels = unsigned(positions.size());
        std::memcpy(entry->map.pos, positions.data(), positions.size() * sizeof(unsigned));
        maps[i] = entry;
    }
    return maps;
}

snd_pcm_chmap_t* chmap_for(const device_profile& p, unsigned channels)
{
    for (const std::vector<unsigned>& positions : p.chmaps) {
        if (positions.size() != channels)
            continue;
        auto* map = static_cast<snd_pcm_chmap_t*>(std::malloc(sizeof(snd_pcm_chmap_t) + channels * sizeof(unsigned)));
        if (!map)
            return nullptr;
        map->channels = channels;
        std::memcpy(map->pos, positions.data(), channels * sizeof(unsigned));
        return map;
    }
    return nullptr;
}
