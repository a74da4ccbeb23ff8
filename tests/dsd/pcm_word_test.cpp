// The converters' rounding of a sample to a PCM word.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>

#include "dsd/pcm_word.hpp"

namespace {

// Rounding to nearest with ties to even, saturation at both ends (never a
// wrap), and NaN as silence.
TEST(PcmWord, RoundsToNearestEvenAndSaturates)
{
    constexpr double step = 1.0 / 2147483648.0;  // one word
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x;
        int32_t word;
    } cases[] = {
        {0.0, 0},
        {0.5, 1 << 30},
        {-0.5, -(1 << 30)},
        {2.5 * step, 2},
        {3.5 * step, 4},
        {-2.5 * step, -2},
        {2.4 * step, 2},
        {-2.6 * step, -3},
        {1.0 - 0.4 * step, INT32_MAX},
        {1.0 - 1.6 * step, INT32_MAX - 1},
        {1.0, INT32_MAX},
        {3.0, INT32_MAX},
        {inf, INT32_MAX},
        {-1.0, INT32_MIN},
        {-7.0, INT32_MIN},
        {-inf, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pcm_word(c.x), c.word) << c.x;
#if defined(__SSE2__)
    // The two-at-once form the converters store stereo with: each case in
    // either lane, beside its neighbour in the table.
    for (size_t i = 0; i + 1 < std::size(cases); ++i) {
        const double x[2] = {cases[i].x, cases[i + 1].x};
        int32_t words[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words), pcm_word_pair(x));
        EXPECT_EQ(words[0], cases[i].word) << x[0];
        EXPECT_EQ(words[1], cases[i + 1].word) << x[1];
    }
#endif
}

}  // namespace
