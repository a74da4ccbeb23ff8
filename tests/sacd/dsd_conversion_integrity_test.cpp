// DSD to PCM and DST without foreign audio and without lost frames: a file
// starts from DSD silence unless it continues the last one gaplessly, no
// tone at the SACD reference level clips and a louder one saturates, a DSD
// rate change joins without a step, a DST file of any length plays every
// frame, damaged DSDIFF markers and a DSD1024 source still play. Through the
// real binary where it matters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/settings.hpp"
#include "dsd_open.hpp"
#include "dsd_sink_player.hpp"
#include "library/cue_sheet.hpp"
#include "support/dsd_stream_check.hpp"
#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"
#include "support/sigma_delta_test_signal.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr int dsd64 = 2822400;

// The loudest of the first `samples` frames of 32-bit PCM, in dBFS.
double peak_dbfs(const bytes_t& s32, int channels, size_t samples)
{
    int64_t peak = 1;
    for (size_t i = 0; i < samples * size_t(channels) && 4 * i + 4 <= s32.size(); ++i) {
        int32_t w;
        std::memcpy(&w, &s32[4 * i], 4);
        peak = std::max<int64_t>(peak, std::llabs(int64_t(w)));
    }
    return 20 * std::log10(double(peak) / 2147483648.0);
}

dsf_options channels_of(int channels)
{
    dsf_options o;
    o.channels = channels;
    return o;
}

// Channel c of interleaved 32-bit PCM in full-scale units.
std::vector<double> channel_samples(const bytes_t& s32, int channels, int c)
{
    std::vector<double> out;
    for (size_t i = size_t(c); 4 * i + 4 <= s32.size(); i += size_t(channels)) {
        int32_t w;
        std::memcpy(&w, &s32[4 * i], 4);
        out.push_back(w / 2147483648.0);
    }
    return out;
}

// A stereo DSF of a 1 kHz tone (the same on both channels) from the
// test modulator of `order`.
bytes_t tone_dsf(int dsd_rate, double seconds, double amplitude, int order)
{
    const bytes_t one = sigma_delta_tone(dsd_rate, 1000.0, amplitude, size_t(dsd_bytes_per_channel(dsd_rate, seconds)), order);
    dsf_options o;
    o.sample_rate = dsd_rate;
    return make_dsf(interleave_bytes({one, one}), o);
}

}  // namespace

// A silent file after a loud one starts at DSD-silence level: the loud
// file's filter history and last frame stay with it. Full Memory sets up
// the device for each file; Direct Input does for a change of channels.
TEST(DsdToPcm, SilentFileAfterALoudOneStartsSilent)
{
    struct pair_case {
        const char* name;
        int direct_input;
        int loud_channels, silent_channels;
    } cases[] = {
        {"Full Memory, stereo after stereo", 0, 2, 2},
        {"Full Memory, 6 channels after stereo", 0, 2, 6},
        {"Full Memory, 6 channels after 6", 0, 6, 6},
        {"Direct Input, 6 channels after stereo", 1, 2, 6},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        dsd_sink_player p(0, c.direct_input);
        const int64_t bytes = dsd_bytes_per_channel(dsd64, 0.2);
        write_file(p.music + "/1.dsf",
                   make_dsf(sdm_tone(c.loud_channels, dsd64, bytes, 1000.0, 0.9), channels_of(c.loud_channels)));
        write_file(p.music + "/2.dsf",
                   make_dsf(bytes_t(size_t(bytes) * c.silent_channels, 0x69), channels_of(c.silent_channels)));
        const player_result r = p.play();
        ASSERT_EQ(r.sink.size(), 2u);
        EXPECT_GT(peak_dbfs(r.sink[0], c.loud_channels, 4410), -3.0) << "the loud file is loud";
        EXPECT_LT(peak_dbfs(r.sink[1], c.silent_channels, 4410), -80.0) << "the silent file starts silent";
    }
}

// A 1 kHz tone at the SACD reference level (-6 dBFS, 50 % modulation) from a
// fifth-order modulator, with the ultrasonic noise such a modulator puts
// above the audio band, comes out at -2 dBFS (the +4 dB conversion gain)
// and clips at no rate pair: the output band stops near 41 kHz at DSD64 and
// 83 kHz at DSD128 however high the PCM rate. Each stream starts with the
// filters settling from DSD silence (the tone starts at phase 0), not with
// music played backwards.
TEST(DsdToPcm, ReferenceLevelToneClipsAtNoRatePairAndStartsFromSilence)
{
    for (const int pcm_rate : {44100, 88200, 176400, 352800}) {
        dsd_sink_player p(0, 0);
        p.settings.dsd_pcm_rate = pcm_rate;
        for (const int multiple : {64, 128, 256})
            write_file(p.music + "/" + std::to_string(multiple) + ".dsf", tone_dsf(44100 * multiple, 0.2, 0.5, 5));
        const player_result r = p.play();
        ASSERT_EQ(r.sink.size(), 3u) << pcm_rate;
        const int multiples[] = {128, 256, 64};  // the listing's order
        for (size_t f = 0; f < 3; ++f) {
            SCOPED_TRACE("DSD" + std::to_string(multiples[f]) + " to " + std::to_string(pcm_rate));
            const std::vector<double> x = channel_samples(r.sink[f], 2, 0);
            ASSERT_GE(x.size(), size_t(pcm_rate / 10));
            double peak = 0;
            for (const double v : x)
                peak = std::max(peak, std::fabs(v));
            EXPECT_LT(20 * std::log10(peak), -1.0) << "a tone at -2 dBFS and its noise stay clear of full scale";
            EXPECT_GT(20 * std::log10(peak), -2.5);
            for (size_t k = 0; k < 4; ++k)
                EXPECT_LT(std::fabs(x[k]), 1e-3) << "sample " << k << " settles from silence";
        }
    }
}

// A louder signal saturates at the extreme words and never wraps: a 2nd-order
// stream at -1 dBFS (+3 dBFS after the gain) into 352.8 kHz.
TEST(DsdToPcm, LouderThanFullScaleSaturatesWithoutWrapping)
{
    dsd_sink_player p(0, 1);
    p.settings.dsd_pcm_rate = 352800;
    write_file(p.music + "/loud.dsf", tone_dsf(dsd64, 0.1, 0.89, 2));
    const player_result r = p.play();
    ASSERT_EQ(r.sink.size(), 1u);
    const std::vector<double> x = channel_samples(r.sink[0], 2, 1);
    size_t at_top = 0, at_bottom = 0;
    for (size_t k = 1; k < x.size(); ++k) {
        at_top += x[k] == 2147483647 / 2147483648.0;
        at_bottom += x[k] == -1.0;
        ASSERT_LT(std::fabs(x[k] - x[k - 1]), 0.2) << "no jump across the range at " << k;
    }
    EXPECT_GT(at_top, 100u);
    EXPECT_GT(at_bottom, 100u);
}

// Direct Input: DSD64, then DSD128, then DSD64 again, each converted to the
// one device rate of 176.4 kHz, join gaplessly. Each file holds a whole
// number of the tone's periods, so the music itself runs on without a
// step: the joins must add none (the new converter starts from silence
// while the old one's held music decays into it).
TEST(DsdToPcm, DsdRateChangeAtOneDeviceRateJoinsWithoutAStep)
{
    dsd_sink_player p(0, 1);
    p.settings.dsd_pcm_rate = 176400;
    write_file(p.music + "/1.dsf", tone_dsf(dsd64, 0.2, 0.5, 7));
    write_file(p.music + "/2.dsf", tone_dsf(2 * dsd64, 0.2, 0.5, 7));
    write_file(p.music + "/3.dsf", tone_dsf(dsd64, 0.2, 0.5, 7));
    const player_result r = p.play();
    ASSERT_EQ(r.sink.size(), 1u) << "one device set-up for the three files";
    const std::vector<double> x = channel_samples(r.sink[0], 2, 0);
    const size_t file = 35280;  // 0.2 s at 176.4 kHz
    ASSERT_GE(x.size(), 3 * file);
    const auto largest_step = [&](size_t from, size_t to) {
        double most = 0;
        for (size_t k = from + 1; k < to; ++k)
            most = std::max(most, std::fabs(x[k] - x[k - 1]));
        return most;
    };
    // The music's own: a -2 dBFS 1 kHz tone moves up to 2 pi 1000 / 176400 x 0.79 = 0.028 a sample.
    const double own = std::max(largest_step(file / 4, file - 200), largest_step(file + file / 4, 2 * file - 200));
    EXPECT_LT(own, 0.035);
    for (const size_t join : {file, 2 * file}) {
        SCOPED_TRACE(join);
        EXPECT_LT(largest_step(join - 200, join + 200), 1.1 * own);
    }
}

// A DAC that has no 352.8 kHz (an onboard chip up to 192 kHz) cannot take
// DSD128 as DoP: the file is converted to PCM at the chosen rate instead,
// with a one-line notice, in both memory modes; a DSD64 file, whose DoP
// rate it has, still goes as DoP.
TEST(DsdToPcm, DopAtARateTheDeviceLacksFallsBackToPcmWithANotice)
{
    for (const int direct_input : {0, 1}) {
        SCOPED_TRACE(direct_input);
        settings_t s = device_like_settings(direct_input, 1);
        s.dsd_pcm_rate = 88200;
        player_fixture p(s);
        p.run.clocked.profile = "onboard";
        write_file(p.music + "/1.dsf", tone_dsf(2 * dsd64, 0.2, 0.5, 7));
        write_file(p.music + "/2.dsf", tone_dsf(dsd64, 0.2, 0.5, 7));
        const player_result r = p.play();
        const std::string notice = "The sound device does not take DSD128 as DoP at 352.8 kHz: converting it to PCM\n";
        EXPECT_NE(r.err.find(notice), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(notice), r.err.rfind(notice)) << "one line";
        EXPECT_EQ(r.err.find("Cannot play"), std::string::npos) << r.err;
        ASSERT_EQ(r.setups.size(), 2u);
        EXPECT_EQ(r.setups[0].rate, 88200u);
        EXPECT_EQ(r.setups[0].format, "S32_LE");
        EXPECT_EQ(r.setups[1].rate, 176400u) << "DSD64 as DoP";
        ASSERT_EQ(r.sink.size(), 2u);
        const std::vector<double> x = channel_samples(r.sink[0], 2, 0);
        ASSERT_GT(x.size(), 8820u);
        EXPECT_NEAR(tone_amplitude(x.data() + 4410, 8820, 88200, 1000.0), 0.794, 0.01) << "the converted tone";
    }
}

// DST files of 1 to 6 frames: with eight frames decoded in parallel, each
// is all pending when the file ends, and every frame must still come out.
TEST(DstFiles, EveryFrameOfAShortFilePlays)
{
    dsd_sink_player p(2, 1);
    const dst_test::stream_format format;
    bytes_t album;
    for (int frames = 1; frames <= 6; ++frames) {
        const bytes_t dsd = sdm_tone(2, dsd64, 4704 * frames, 500.0 + 100 * frames);
        dsdiff_options o;
        for (int f = 0; f < frames; ++f)
            o.dst_frames.push_back(dst_test::encode_frame({}, format, &dsd[size_t(f) * 9408]));
        write_file(p.music + "/" + std::to_string(frames) + ".dff", make_dsdiff({}, o));
        album.insert(album.end(), dsd.begin(), dsd.end());
    }
    const player_result r = p.play();
    ASSERT_EQ(r.sink.size(), 1u);
    EXPECT_TRUE(read_native_dsd(r.sink[0], 2, true) == album) << r.sink[0].size() << " bytes";
}

// Markers past the end of the sound or out of order cannot make a track:
// they are dropped, the good ones kept, and the file plays whole.
TEST(DsdiffMarkers, DamagedOnesAreDroppedAndTheFilePlays)
{
    settings.dsd_mode = 2;
    const bytes_t dsd = sdm_tone(2, dsd64, 4704 * 150);  // 2 s
    dsdiff_options o;
    o.markers = {dsdiff_track_start(0.0, dsd64), dsdiff_track_start(1.2, dsd64), dsdiff_track_start(0.6, dsd64),
                 dsdiff_track_start(9.0, dsd64), dsdiff_track_start(1.6, dsd64)};
    temp_dir dir;
    write_file(dir / "m.dff", make_dsdiff(dsd, o));
    cue_sheet = cue_sheet_t{};
    ASSERT_EQ(open_dsd((dir / "m.dff").c_str()), 0);
    EXPECT_EQ(cue_sheet.cue_track_starts, (std::vector<int64_t>{0, 90, 120}));  // 0, 1.2 s, 1.6 s
    EXPECT_EQ(dsd_input().total_bytes(), int64_t(dsd.size()));
    bytes_t got, chunk(5000);
    for (int n; (n = dsd_input().read(chunk.data(), int(chunk.size()))) > 0;)
        got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    EXPECT_TRUE(got == dsd) << got.size() << " bytes against " << dsd.size();
    settings = settings_t{};
}

// No converter decimates by 1024: DSD1024 asked to 44.1 kHz goes to 88.2 kHz.
TEST(DsdToPcm, Dsd1024GoesToTheNearestRateWithAConverter)
{
    settings.dsd_mode = 0;
    settings.dsd_pcm_rate = 44100;
    dsf_options o;
    o.sample_rate = dsd64 * 16;
    temp_dir dir;
    write_file(dir / "x.dsf", make_dsf(sdm_tone(2, o.sample_rate, 8192), o));
    ASSERT_EQ(open_dsd((dir / "x.dsf").c_str()), 0);
    const audio_format_t f = dsd_input().format();
    EXPECT_EQ(f.sample_rate, 88200);
    EXPECT_EQ(f.sample_kind, sample_kind_s32);
    EXPECT_EQ(f.dsd_rate, o.sample_rate);
    uint8_t b[4096];
    EXPECT_GT(dsd_input().read(b, sizeof b), 0);
    settings = settings_t{};
}
