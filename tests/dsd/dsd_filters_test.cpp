// The DSD-to-PCM filter tables: shape, scale, response.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dsd/dsd_filters.hpp"

namespace {

struct filter_case {
    const char* name;
    const double* h;
    int taps;
    double scale;
    bool halfband;
    double pass_edge;  // within 0.1 dB up to here (0: not stated)
    double minus3db;
    double stop_edge;  // below stop_db from here to 0.5
    double stop_db;
};

const filter_case filters[] = {
    {"fir80", dsd_filters::fir80, 80, 268435456.0, false, 0.029, 0.049, 0.095, -60},
    {"fir641", dsd_filters::fir641, 641, 2147483648.0, false, 0.0073, 0.0098, 0.0155, -60},
    // The half-band stages: their stop bands are where a DSD modulator's
    // noise folds onto the audio band (see the converters).
    {"hb39", dsd_filters::hb39, 39, 2147483648.0, true, 0.1175, 0.2332, 0.3825, -170},
    {"hb151", dsd_filters::hb151, 151, 2147483648.0, true, 0.235, 0.2465, 0.2695, -90},
    {"hb151_high", dsd_filters::hb151_high, 151, 2147483648.0, true, 0.235, 0.2469, 0.387, -160},
};

// |H(f)| relative to DC, f a fraction of the filter's input rate.
double response_db(const filter_case& f, double freq)
{
    double re = 0, im = 0, dc = 0;
    for (int k = 0; k < f.taps; ++k) {
        re += f.h[k] * std::cos(2 * M_PI * freq * k);
        im -= f.h[k] * std::sin(2 * M_PI * freq * k);
        dc += f.h[k];
    }
    return 20 * std::log10(std::hypot(re, im) / std::fabs(dc));
}

TEST(DsdFilters, ShapeScaleAndUnityDcGain)
{
    for (const auto& f : filters) {
        SCOPED_TRACE(f.name);
        double sum = 0;
        for (int k = 0; k < f.taps; ++k) {
            EXPECT_EQ(f.h[k], std::round(f.h[k])) << "integer coefficient " << k;
            EXPECT_EQ(f.h[k], f.h[f.taps - 1 - k]) << "symmetric at " << k;
            sum += f.h[k];
        }
        EXPECT_NEAR(sum / f.scale, 1.0, 1e-5) << "unity gain at DC after the scale";
        if (f.halfband) {
            const int mid = (f.taps - 1) / 2;
            EXPECT_EQ(f.h[mid], f.scale / 2);
            for (int k = 0; k < f.taps; ++k)
                if (k != mid && (k - mid) % 2 == 0)
                    EXPECT_EQ(f.h[k], 0.0) << "half-band zero at " << k;
                else
                    EXPECT_NE(f.h[k], 0.0) << "odd-offset tap " << k;
        }
    }
}

TEST(DsdFilters, FrequencyResponseOfTheCommittedTables)
{
    for (const auto& f : filters) {
        SCOPED_TRACE(f.name);
        const int points = 2000;
        double worst_pass = 0;
        for (int i = 0; i <= points && f.pass_edge > 0; ++i)
            worst_pass = std::max(worst_pass, std::fabs(response_db(f, f.pass_edge * i / points)));
        EXPECT_LE(worst_pass, 0.1) << "passband to " << f.pass_edge;

        double worst_stop = -400;
        for (int i = 0; i <= 4 * points; ++i)
            worst_stop = std::max(worst_stop, response_db(f, f.stop_edge + (0.5 - f.stop_edge) * i / (4 * points)));
        EXPECT_LE(worst_stop, f.stop_db) << "stopband from " << f.stop_edge;

        // The response falls monotonically through -3 dB: find it by bisection.
        double lo = f.minus3db * 0.8, hi = f.minus3db * 1.2;
        ASSERT_GT(response_db(f, lo), -3.0103);
        ASSERT_LT(response_db(f, hi), -3.0103);
        for (int i = 0; i < 50; ++i) {
            const double mid = (lo + hi) / 2;
            (response_db(f, mid) > -3.0103 ? lo : hi) = mid;
        }
        EXPECT_NEAR(lo, f.minus3db, f.minus3db * 0.005) << "-3 dB point";
    }
}

// What decides the noise of a converted DSD stream: the modulator's noise,
// strong at high frequencies, folds onto the audio band from around every
// multiple of a first-stage filter's output rate. Those fold bands (0 to
// 22.05 kHz at DSD64 either side of k / decimation) must be far deeper than
// the stopband in general.
TEST(DsdFilters, FirstStagesAreDeepWhereNoiseFoldsIntoTheAudioBand)
{
    const double half_width = 22050.0 / 2822400.0;
    const struct {
        const filter_case& f;
        int decimation;
        double floor_db;
    } cases[] = {{filters[0], 8, -130}, {filters[1], 32, -130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.f.name) + " decimating by " + std::to_string(c.decimation));
        double worst = -400;
        for (int k = 1; k <= c.decimation / 2; ++k)
            for (int i = -50; i <= 50; ++i) {
                const double freq = double(k) / c.decimation + half_width * i / 50;
                if (freq <= 0.5)
                    worst = std::max(worst, response_db(c.f, freq));
            }
        EXPECT_LE(worst, c.floor_db);
    }
}

}  // namespace
