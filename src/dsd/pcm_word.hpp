#pragma once
// The converters' one rounding of a sample to a 32-bit PCM word.
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A converter's sample (full scale at +-1.0) as a 32-bit PCM word, rounded to
// the nearest word. The word's 2^-31 step leaves its rounding error some 190
// dB below full scale, under any DSD signal's own noise; a float, whose
// 24-bit mantissa would put it near 150 dB, is never in between. Beyond full
// scale the word saturates at the extreme value and never wraps.
// Without branches (a loud passage would make them unpredictable) and
// without a library call: NaN to 0, the clamps, then the processor's
// conversion, which rounds to nearest, ties to even, as lrint does in the
// default rounding mode.
inline int32_t pcm_word(double x)
{
#if defined(__SSE2__)
    __m128d w = _mm_set_sd(x * 2147483648.0);
    w = _mm_and_pd(w, _mm_cmpord_sd(w, w));
    w = _mm_min_sd(w, _mm_set_sd(2147483647.0));
    w = _mm_max_sd(w, _mm_set_sd(-2147483648.0));
    return _mm_cvtsd_si32(w);
#else
    const double w = x * 2147483648.0;
    if (w >= 2147483647.0)
        return INT32_MAX;
    if (w <= -2147483648.0)
        return INT32_MIN;
    if (w != w)
        return 0;
    return int32_t(std::lrint(w));
#endif
}

#if defined(__SSE2__)
// pcm_word of x[0] and x[1] at once, in the low two lanes: the same
// operations lane by lane, so the same words.
inline __m128i pcm_word_pair(const double* x)
{
    __m128d w = _mm_mul_pd(_mm_loadu_pd(x), _mm_set1_pd(2147483648.0));
    w = _mm_and_pd(w, _mm_cmpord_pd(w, w));
    w = _mm_min_pd(w, _mm_set1_pd(2147483647.0));
    w = _mm_max_pd(w, _mm_set1_pd(-2147483648.0));
    return _mm_cvtpd_epi32(w);
}
#endif
