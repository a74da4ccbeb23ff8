// Any duration a DSD reader may state (its tables may claim anything, NaN
// and infinities included) at any rate and channel count: the totals the
// player is told are never an overflowed product, and never negative.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

#include "sacd/dsd_totals.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool pcm = in.ConsumeBool();
    const int rate = in.ConsumeIntegral<int>();
    const int channels = in.ConsumeIntegral<int>();
    const double seconds = in.ConsumeFloatingPoint<double>();
    const dsd_totals_t t = dsd_stream_totals(pcm, rate, channels, seconds);
    if (t.total_bytes < 0 || t.length_ms < 0)
        std::abort();
    if ((rate <= 0 || channels <= 0 || !(seconds > 0)) && (t.total_bytes != 0 || t.length_ms != 0))
        std::abort();
    return 0;
}
