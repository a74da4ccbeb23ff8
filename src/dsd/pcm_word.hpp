#pragma once
#include <cmath>
#include <cstdint>

// A converter's sample (full scale at +-1.0) as a 32-bit PCM word, rounded to
// the nearest word. The word's 2^-31 step leaves its rounding error some 190
// dB below full scale, under any DSD signal's own noise; a float, whose
// 24-bit mantissa would put it near 150 dB, is never in between. Beyond full
// scale the word saturates at the extreme value and never wraps.
inline int32_t pcm_word(double x)
{
    const double w = x * 2147483648.0;
    if (w >= 2147483647.0)
        return INT32_MAX;
    if (w <= -2147483648.0)
        return INT32_MIN;
    if (w != w)
        return 0;
    return int32_t(std::lrint(w));
}
