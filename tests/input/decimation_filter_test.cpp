// WavPack DSD's extra 4:1 decimation filter and decimator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

#include "input/wavpack_decimator.hpp"

namespace {

// |H(f)| of the taps at f cycles per input sample, unity gain = 1.
double response(double f)
{
    std::complex<double> sum = 0;
    for (int n = 0; n < decimation_tap_count; ++n)
        sum += double(decimation_taps[size_t(n)]) * std::polar(1.0, -2 * M_PI * f * n);
    return std::abs(sum) / double(1 << decimation_shift);
}

TEST(DecimationFilter, TapsAreSymmetricSumToUnityAndKeepTheirFixedValues)
{
    EXPECT_EQ(std::accumulate(decimation_taps.begin(), decimation_taps.end(), int64_t(0)), int64_t(1) << 24);
    for (int n = 0; n < decimation_tap_count; ++n)
        EXPECT_EQ(decimation_taps[size_t(n)], decimation_taps[size_t(decimation_tap_count - 1 - n)]) << n;
    const int32_t head[] = {50, 464, 968, 711, -1203, -5028, -9818, -13376, -12870, -6021};
    for (size_t n = 0; n < std::size(head); ++n)
        EXPECT_EQ(decimation_taps[n], head[n]) << n;
    EXPECT_EQ(decimation_taps[39], 2763659);
    EXPECT_EQ(decimation_taps[40], 2763659);
    EXPECT_EQ(*std::max_element(decimation_taps.begin(), decimation_taps.end()), 2763659);
}

TEST(DecimationFilter, KeepsTheAudioBandAndRejectsWhatWouldAlias)
{
    // DSD64 read as PCM arrives at 352.8 kHz and leaves at 88.2 kHz.
    const double rate = 352800.0;
    for (double hz = 0; hz <= 20000; hz += 250)
        EXPECT_NEAR(20 * std::log10(response(hz / rate)), 0.0, 0.05) << hz << " Hz";
    // Everything from 88.2 - 20 kHz up folds into 0..20 kHz after 4:1.
    for (double hz = 68200; hz <= rate / 2; hz += 250)
        EXPECT_LT(20 * std::log10(response(hz / rate)), -90.0) << hz << " Hz";
}

TEST(Decimator, AnImpulseComesOutAsEveryFourthTapAndDcPassesUnchanged)
{
    for (int channels : {1, 2, 6}) {
        SCOPED_TRACE(channels);
        auto d = std::vector<decimator_t>(size_t(channels));
        for (decimator_t& one : d)
            decimator_reset(one, channels);
        // Channel c: an impulse of 2^24 at its first sample; then silence.
        const int frames = 80;
        std::vector<int32_t> s(size_t(frames * channels), 0);
        for (int c = 0; c < channels; ++c)
            s[size_t(c)] = 1 << 24;
        ASSERT_EQ(decimate_in_place(d.data(), channels, s.data(), frames), frames / 4);
        for (int k = 0; k < frames / 4; ++k)
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(s[size_t(k * channels + c)], decimation_taps[size_t(76 - 4 * k)]) << k;

        for (decimator_t& one : d)
            decimator_reset(one, channels);
        std::vector<int32_t> dc(size_t(400 * channels), -1234567);
        ASSERT_EQ(decimate_in_place(d.data(), channels, dc.data(), 400), 100);
        for (int k = 20; k < 100; ++k)  // past the filter's length
            ASSERT_EQ(dc[size_t(k * channels)], -1234567) << k;
    }
}

}  // namespace
