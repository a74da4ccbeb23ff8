// Whatever a container states about its duration and layout (a Wave64 fact
// chunk of 2^61 frames, a time base of 1/1, a file of 2^62 bytes): the
// length and total are made without an overflowed product and are never
// negative.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

#include "ffmpeg/ffmpeg_length.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    ffmpeg_duration_facts f;
    f.time_base_num = in.ConsumeIntegral<int>();
    f.time_base_den = in.ConsumeIntegral<int>();
    f.stream_duration = in.ConsumeIntegral<int64_t>();
    f.container_duration_us = in.ConsumeIntegral<int64_t>();
    f.radio = in.ConsumeBool();
    f.sample_rate = in.ConsumeIntegral<int>();
    f.channels = in.ConsumeIntegral<int>();
    f.bytes_per_sample = in.ConsumeIntegral<int>();
    f.duration_stated = in.ConsumeBool();
    f.exact_codec = in.ConsumeBool();
    f.file_bytes = in.ConsumeIntegral<int64_t>();
    f.probe_bytes = in.ConsumeIntegral<int64_t>();
    f.probe_frames = in.ConsumeIntegral<int64_t>();
    const ffmpeg_length_t length = ffmpeg_length(f);
    if (length.length_ms < 0 || length.total_bytes < 0)
        std::abort();
    return 0;
}
