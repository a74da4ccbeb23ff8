// Feeds arbitrary bytes to the DST frame decoder. The first byte picks the
// configuration (channels 1..6, DSD64, 128 or 256); the rest is the frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsd/dst_frame_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto decoder = std::make_unique<dst_frame_decoder_t>();
    if (size < 1)
        return 0;
    const int channels = 1 + data[0] % 6;
    const int rate_pick = (data[0] / 6) % 8;  // mostly DSD64, which decodes fastest
    const int fs_factor = rate_pick < 6 ? 64 : rate_pick == 6 ? 128 : 256;
    if (decoder->init(channels, fs_factor) != 0)
        __builtin_trap();
    // An exact-size buffer, so that AddressSanitizer sees any write past it.
    std::vector<uint8_t> exact(size_t(channels) * size_t(decoder->frame_len()));
    const int result = decoder->decode(data + 1, int(size - 1) * 8, exact.data());
    if (result != 0 && result != -1)
        __builtin_trap();
    return 0;
}
