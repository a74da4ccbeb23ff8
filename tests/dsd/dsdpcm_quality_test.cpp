// What the conversion does to tones inside and beyond the output band.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "dsd/dsdpcm_converter.hpp"
#include "support/sigma_delta_test_signal.hpp"
#include "support/tone_quality.hpp"

namespace {

constexpr double base_rate = 44100.0;
constexpr double amplitude = 0.5;  // -6 dBFS
constexpr double seconds = 0.3;
constexpr double settle = 0.1;     // skipped: the filters fill from silence

const std::vector<uint8_t>& tone(int dsd_multiple, double frequency)
{
    static std::map<std::pair<int, double>, std::vector<uint8_t>> cache;
    auto& s = cache[{dsd_multiple, frequency}];
    if (s.empty()) {
        const double rate = base_rate * dsd_multiple;
        s = sigma_delta_tone(rate, frequency, amplitude, size_t(rate * seconds / 8));
    }
    return s;
}

std::vector<double> convert(bool direct, int dsd_multiple, int pcm_multiple, double frequency)
{
    const auto& in = tone(dsd_multiple, frequency);
    dsdpcm_filter_ctx_t ctx;
    auto conv = make_dsdpcm_converter(direct, dsd_multiple / pcm_multiple);
    EXPECT_TRUE(conv);
    if (!conv)
        return {};
    conv->init(&ctx, int(in.size()));
    std::vector<double> out(in.size());
    out.resize(size_t(conv->convert(in.data(), out.data(), int(in.size()))));
    return out;
}

// A -6 dBFS 1 kHz tone comes out at -6 dBFS through every ratio 8 .. 512 and
// both structures.
TEST(DsdPcmQuality, OneKilohertzToneKeepsItsLevel)
{
    for (const int dsd : {64, 128, 256, 512}) {
        for (const int pcm : {1, 2, 4, 8}) {
            if (dsd / pcm > 512 || (dsd == 512 && pcm != 1))
                continue;
            for (const bool direct : {false, true}) {
                SCOPED_TRACE("DSD" + std::to_string(dsd) + " to " + std::to_string(44.1 * pcm) + " kHz, " +
                             (direct ? "direct" : "multistage"));
                const auto out = convert(direct, dsd, pcm, 1000.0);
                const double rate = base_rate * pcm;
                ASSERT_EQ(out.size(), size_t(rate * seconds));
                const size_t skip = size_t(rate * settle);
                const double level = tone_amplitude(out.data() + skip, out.size() - skip, rate, 1000.0);
                EXPECT_NEAR(20 * std::log10(level / amplitude), 0.0, 0.1);
            }
        }
    }
}

// A 30 kHz tone is outside the 44.1 kHz output band: whatever folds back
// (to 44.1 - 30 = 14.1 kHz) must be 60 dB down.
TEST(DsdPcmQuality, ToneAboveTheOutputBandIsRemoved)
{
    for (const int dsd : {64, 128, 256, 512}) {
        for (const bool direct : {false, true}) {
            SCOPED_TRACE("DSD" + std::to_string(dsd) + (direct ? " direct" : " multistage"));
            const auto out = convert(direct, dsd, 1, 30000.0);
            const size_t skip = size_t(base_rate * settle);
            const double alias = tone_amplitude(out.data() + skip, out.size() - skip, base_rate, 14100.0);
            EXPECT_LT(20 * std::log10(alias / amplitude), -60.0);
            // The same measurement finds the tone when it is in band.
            const auto in_band = convert(direct, dsd, 1, 1000.0);
            EXPECT_GT(tone_amplitude(in_band.data() + skip, in_band.size() - skip, base_rate, 1000.0), 0.49);
        }
    }
}

// The converters' own noise and aliasing in 20 Hz-20 kHz, on a -6 dBFS 1 kHz
// tone from the seventh-order modulator designed for each DSD rate, whose
// own SINAD (on its bits) is 133 dB at DSD64, 178 at DSD128 and 194 at
// DSD256: the multistage converter adds next to nothing at DSD64, stays
// 155 dB clean at DSD128 and 160 at DSD256 (at each pair some 1 to 3 dB
// above what it measures), and shows no harmonic above its noise where the
// signal has none of its own (at DSD64 the modulator's own harmonics sit
// 0.8 dB above its noise, in every converter's output alike). (The
// floor is the filters' stop bands where they fold the modulator's noise
// onto the audio band; bench_dsdpcm_bench shows it step by step.)
TEST(DsdPcmQuality, MultistageNoiseAndAliasingStayBelowTheBoundOfEachRatePair)
{
    constexpr size_t points = 65536;
    const struct {
        int dsd_multiple;
        double floor_db;
    } rates[] = {{64, 132.0}, {128, 155.0}, {256, 160.0}};
    for (const auto& r : rates) {
        const double dsd_rate = base_rate * r.dsd_multiple;
        // Enough for the longest measurement (at 44.1 kHz) after the settling.
        const auto in = sigma_delta_tone(dsd_rate, 1000.0, amplitude, size_t(dsd_rate / 8 * (settle + points / base_rate)), 7);
        for (const int pcm : {1, 2, 4, 8}) {
            SCOPED_TRACE("DSD" + std::to_string(r.dsd_multiple) + " to " + std::to_string(44.1 * pcm) + " kHz");
            dsdpcm_filter_ctx_t ctx;
            auto conv = make_dsdpcm_converter(false, r.dsd_multiple / pcm);
            conv->init(&ctx, int(in.size()));
            std::vector<double> out(in.size());
            out.resize(size_t(conv->convert(in.data(), out.data(), int(in.size()))));
            const double rate = base_rate * pcm;
            const tone_quality q = measure_tone(out, size_t(rate * settle), rate, 1000.0, 20000, points);
            ASSERT_TRUE(q.measured);
            EXPECT_GE(q.sinad_db, r.floor_db);
            if (r.dsd_multiple > 64) {
                EXPECT_LT(q.snr_db - q.sinad_db, 0.3) << "a harmonic above the noise";
            }
        }
    }
}

}  // namespace
