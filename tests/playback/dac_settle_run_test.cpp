// What a DAC receives around each new stream with a settle time set: the
// stream's own silence, exactly the time asked for in whole frames, then
// the file bit for bit; nothing at a gapless join; and what the player
// tells of whether the samples arrive unchanged. Through the real binary
// into the file sink.
#include <gtest/gtest.h>

#include <functional>

#include "core/media_input.hpp"
#include "playback/reference_packing.hpp"
#include "support/dsd_stream_check.hpp"
#include "support/dsd_writers.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"
#include "support/wav_writer.hpp"

namespace {

constexpr int dsd64 = 2822400;

// 16-bit samples as the player's 32-bit output carries them.
bytes_t widened(const bytes_t& s16)
{
    return reference_device_bytes(32, sample_kind_s16, s16);
}

// `seconds` of stereo noise at `rate`, `bits` deep: no stretch looks like
// another, or like silence.
bytes_t noise_wav(int rate, double seconds, int bits = 16)
{
    wav_layout l;
    l.rate = rate;
    l.valid_bits = l.container_bits = bits;
    std::vector<double> samples(size_t(rate * seconds) * 2);
    uint32_t x = 12345;
    for (double& s : samples) {
        x = x * 1103515245u + 12345u;
        s = double(int32_t(x) >> 8) / double(1 << 24) * 0.5;
    }
    return make_wav(l, samples);
}

bytes_t concat(std::initializer_list<bytes_t> parts)
{
    bytes_t all;
    for (const bytes_t& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// What the sink holds, read back as the stream's bytes: PCM as it is, DoP
// through its markers (which must run unbroken from the set-up's first
// frame), native DSD words back into interleaved DSD bytes.
struct carrier_case {
    const char* name;
    int dsd_mode;
    bool dsd;
    // The stream's bytes from the sink's, and the settle silence of 100 ms
    // in those bytes.
    std::function<bytes_t(const bytes_t&, std::string&)> read;
    bytes_t silence;
};

const carrier_case carriers[] = {
    {"Pcm", 0, false, [](const bytes_t& b, std::string&) { return b; }, bytes_t(4410 * 8, 0)},
    // 176,400 DoP frames a second: 17,640 idle frames, two DSD bytes of
    // each channel in each.
    {"Dop", 1, true,
     [](const bytes_t& b, std::string& fault) {
         const dop_reading r = read_dop(b, 2);
         fault = r.fault;
         return r.dsd;
     },
     bytes_t(17640 * 4, 0x69)},
    // 88,200 native frames a second: 8,820 idle frames of four bytes of
    // each channel.
    {"Native", 2, true, [](const bytes_t& b, std::string&) { return read_native_dsd(b, 2, true); },
     bytes_t(8820 * 8, 0x69)},
};

struct settle_case {
    const carrier_case* carrier;
    int direct_input;
};

class SettleSilence : public ::testing::TestWithParam<settle_case> {};

}  // namespace

TEST_P(SettleSilence, TheNewStreamStartsWithItsOwnSilenceThenTheFileBitForBit)
{
    const carrier_case& c = *GetParam().carrier;
    settings_t s = device_like_settings(GetParam().direct_input, c.dsd_mode);
    s.settle_ms = 100;
    // Each output cycle fills the silence its own way: into the mapped area
    // (Full Memory here) or through writes from the idle area (Direct Input).
    s.access_mode = GetParam().direct_input;
    player_fixture p(s, alsa_setup::sink);
    bytes_t stream;
    if (c.dsd) {
        stream = sdm_tone(2, dsd64, dsd_bytes_per_channel(dsd64, 0.3));
        write_file(p.music + "/a.dsf", make_dsf(stream));
    } else {
        write_file(p.music + "/a.wav", noise_wav(44100, 0.3));
        stream = widened(ffmpeg_decode(p.music + "/a.wav", "s16le"));
    }
    const player_result r = p.play();
    ASSERT_EQ(r.sink.size(), 1u) << r.out << r.err;
    std::string fault;
    const bytes_t got = c.read(r.sink[0], fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(got.size(), c.silence.size() + stream.size());
    EXPECT_TRUE(got == concat({c.silence, stream}));
    EXPECT_NE(r.out.find("\nBit-perfect: yes\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    EveryCarrierBothModes, SettleSilence,
    ::testing::Values(settle_case{&carriers[0], 0}, settle_case{&carriers[0], 1}, settle_case{&carriers[1], 0},
                      settle_case{&carriers[1], 1}, settle_case{&carriers[2], 0}, settle_case{&carriers[2], 1}),
    [](const auto& info) {
        return std::string(info.param.carrier->name) + (info.param.direct_input ? "DirectInput" : "FullMemory");
    });

// Direct Input keeps the device open across files of one format: the join
// gets no silence, the set-up for a new rate gets it again, as many frames
// as 50 ms makes at that rate.
TEST(SettleSilence, NoneAtAGaplessJoinAgainAtARateChange)
{
    settings_t s = device_like_settings(1);
    s.settle_ms = 50;
    player_fixture p(s, alsa_setup::sink);
    write_file(p.music + "/1.wav", noise_wav(44100, 0.2));
    write_file(p.music + "/2.wav", noise_wav(44100, 0.25));
    write_file(p.music + "/3.wav", noise_wav(48000, 0.2));
    bytes_t each[3];
    for (int i = 0; i < 3; ++i)
        each[i] = widened(ffmpeg_decode(p.music + "/" + std::to_string(i + 1) + ".wav", "s16le"));
    const player_result r = p.play();
    ASSERT_EQ(r.sink.size(), 2u) << r.out << r.err;
    EXPECT_TRUE(r.sink[0] == concat({bytes_t(2205 * 8, 0), each[0], each[1]}));
    EXPECT_TRUE(r.sink[1] == concat({bytes_t(2400 * 8, 0), each[2]}));
}

// The verdict names what changes the samples: a plug resampling in front
// of the device, a device narrower than the source, the player's own
// conversion of DSD to PCM.
TEST(BitPerfectVerdict, NamesWhatChangesTheSamples)
{
    const struct {
        const char* name;
        std::function<void(player_fixture&)> prepare;
        const char* line;
    } cases[] = {
        {"plug at another rate",
         [](player_fixture& p) {
             p.run.plug_before_sink = "rate 48000";
             write_file(p.music + "/a.wav", noise_wav(44100, 0.2));
         },
         "Bit-perfect: no (resampled from 44100 Hz to 48000 Hz by ALSA's rate plugin)\n"},
        {"16-bit device",
         [](player_fixture& p) {
             p.run.alsa = alsa_setup::clocked;
             p.run.clocked.formats = {"S16_LE"};
             write_file(p.music + "/a.wav", noise_wav(44100, 0.2, 24));
         },
         "Bit-perfect: no (24-bit source on a 16-bit device)\n"},
        {"DSD as PCM",
         [](player_fixture& p) {
             p.settings.dsd_pcm_rate = 88200;
             write_file(p.music + "/a.dsf", make_dsf(sdm_tone(2, dsd64, dsd_bytes_per_channel(dsd64, 0.2))));
         },
         "Bit-perfect: no (DSD converted to PCM at 88200 Hz by the player, as the settings ask)\n"},
    };
    for (const auto& c : cases) {
        player_fixture p(device_like_settings(0), alsa_setup::sink, 60000);
        c.prepare(p);
        const player_result r = p.play();
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.name << "\n" << r.out << r.err;
    }
}
