/*
 * Derives byte totals and 32-bit millisecond lengths from a stated duration, saturating every
 * product.
 */
#include "sacd/dsd_totals.hpp"

#include <algorithm>

#include "core/saturating.hpp"

namespace {

int32_t length_ms_of(int64_t units, int64_t per_second)
{
    // Computes units × 1000 / per_second, capped at INT32_MAX; for example, 88200 frames at 44100
    // give 2000 ms.
    return int32_t(std::min<int64_t>(saturating_product(units, 1000) / per_second, INT32_MAX));
}

}  // namespace

dsd_totals_t dsd_stream_totals(bool pcm, int rate, int channels, double seconds)
{
    if (rate <= 0 || channels <= 0 || !(seconds > 0))
        return {};
    // Below 2^31 x 2^22: the counts fit 64 bits before any product.
    seconds = std::min(seconds, longest_dsd_stream_s);
    if (pcm) {
        // Rounds to the nearest frame, then down to a multiple of four: 44100 × 1.00003 = 44101.3
        // becomes 44101, then 44100.
        const int64_t frames = int64_t(double(rate) * seconds + 0.5) & ~int64_t(3);
        return {saturating_product(saturating_product(frames, channels), 4), length_ms_of(frames, rate)};
    }
    const int64_t per_channel = int64_t(double(rate) / 8 * seconds + 0.5);
    return {saturating_product(per_channel, channels), length_ms_of(saturating_product(per_channel, 8), rate)};
}
