// The bit-perfect verdict on real ALSA chains, set up as the player sets up
// its device, and on the links ALSA names that a test machine cannot build
// (a mixer, a volume control, a sound server's plugin, a DAC of 24
// significant bits in a 32-bit format).
#include <gtest/gtest.h>

#include "playback/bit_perfect.hpp"
#include "support/clocked_device.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

// A 24-bit source sent as S32_LE at 44.1 kHz.
stream_facts pcm24()
{
    stream_facts f;
    f.source_bits = 24;
    f.device_bits = 32;
    f.device_rate = 44100;
    return f;
}

// The dump of PCM "default" as `config` alone defines it, installed for
// stereo S32_LE at 44.1 kHz.
std::string dump_of(const std::string& config)
{
    temp_dir dir;
    const std::string path = dir / "chain.conf";
    write_file(path, "pcm.sink { type file slave.pcm { type null } file \"" + dir / "out" +
                         "\" format \"raw\" }\n" + config);
    test_pcm pcm(path);
    EXPECT_EQ(pcm.open_error(), 0) << config;
    if (pcm.open_error() != 0)
        return "";
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_hw_params_any(pcm, params);
    snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S32_LE);
    snd_pcm_hw_params_set_channels(pcm, params, 2);
    snd_pcm_hw_params_set_rate(pcm, params, 44100, 0);
    EXPECT_EQ(snd_pcm_hw_params(pcm, params), 0) << config;
    return chain_dump(pcm);
}

}  // namespace

TEST(BitPerfect, ChainsAlsaBuilds)
{
    const struct {
        const char* config;
        const char* verdict;
    } cases[] = {
        {"pcm.!default \"sink\"", "yes"},
        {"pcm.!default { type null }", "yes"},
        // A plug that has nothing to convert adds no link.
        {"pcm.!default { type plug slave.pcm \"sink\" }", "yes"},
        {"pcm.!default { type plug slave { pcm \"sink\" rate 48000 } }",
         "no (resampled from 44100 Hz to 48000 Hz by ALSA's rate plugin)"},
        // The device at the chain's end keeps 16 of the source's 24 bits.
        {"pcm.!default { type plug slave { pcm \"sink\" format S16_LE } }",
         "no (converted to S16_LE by ALSA's linear plugin; 24-bit source on a 16-bit device)"},
        {"pcm.!default { type plug slave { pcm \"sink\" format FLOAT_LE } }",
         "no (converted to FLOAT_LE by ALSA's float plugin)"},
        {"pcm.!default { type plug slave { pcm \"sink\" channels 4 } }",
         "no (channels routed or mixed by ALSA's route plugin)"},
        {"pcm.!default { type plug slave { pcm \"sink\" rate 96000 format S16_LE } }",
         "no (resampled from 44100 Hz to 96000 Hz by ALSA's rate plugin; 24-bit source on a 16-bit device)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_chain(dump_of(c.config), pcm24()).text(), c.verdict) << c.config;
}

TEST(BitPerfect, LinksNamedInADump)
{
    const struct {
        const char* dump;
        const char* verdict;
    } cases[] = {
        {"Plug PCM: Direct Stream Mixing PCM\nIts setup is:\n  format       : S32_LE\n",
         "no (mixed with other streams by ALSA's dmix plugin)"},
        {"Soft volume PCM\nControl: PCM Playback Volume\nSlave: Hardware PCM card 0 'USB' device 0 subdevice 0\n",
         "no (level changed by ALSA's softvol plugin)"},
        {"ALSA <-> PulseAudio PCM I/O Plugin\nIts setup is:\n  format       : S32_LE\n",
         "cannot tell (plugin \"ALSA <-> PulseAudio PCM I/O Plugin\" does not say what it does to samples)"},
        // What the device keeps is its significant bits, not its container.
        {"Hardware PCM card 1 'DAC' device 0 subdevice 0\nIts setup is:\n  format       : S32_LE\n"
         "  msbits       : 24\n",
         "yes"},
        {"Hardware PCM card 1 'DAC' device 0 subdevice 0\nIts setup is:\n  format       : S32_LE\n"
         "  msbits       : 20\n",
         "no (24-bit source on a 20-bit device)"},
        {"", "cannot tell (ALSA does not describe the device's chain)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_chain(c.dump, pcm24()).text(), c.verdict) << c.dump;
}

// What the player does itself: narrowing to the device's format, converting
// DSD, truncating floats.
TEST(BitPerfect, ThePlayersOwnChanges)
{
    const std::string clear = "File PCM (file=out)\nSlave: Null PCM\n";
    stream_facts narrow = pcm24();
    narrow.device_bits = 16;
    stream_facts dsd = pcm24();
    dsd.source_bits = 24;
    dsd.device_rate = 88200;
    dsd.dsd_converted = true;
    dsd.dsd_conversion_chosen = true;
    stream_facts dsd_forced = dsd;
    dsd_forced.dsd_conversion_chosen = false;
    stream_facts float32 = pcm24();
    float32.source_float = true;
    stream_facts float16 = float32;
    float16.device_bits = 16;
    const struct {
        stream_facts facts;
        const char* verdict;
    } cases[] = {
        {narrow, "no (24-bit source on a 16-bit device)"},
        {dsd, "no (DSD converted to PCM at 88200 Hz by the player, as the settings ask)"},
        {dsd_forced, "no (DSD converted to PCM at 88200 Hz by the player, which cannot carry it as DSD here)"},
        {float32, "cannot tell (float source truncated to 24-bit integers, exact only for samples on that grid)"},
        {float16, "no (float source truncated to 16-bit integers)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_chain(clear, c.facts).text(), c.verdict);
}
