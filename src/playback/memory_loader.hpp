#pragma once
#include <cstdint>

#include "playback/stream_setup.hpp"

// Bytes of device-ready data a stream of `input_total` backend bytes becomes
// at an output width: whole input samples, each stored at the device width.
int64_t converted_total(int width, sample_input in, int64_t input_total);

struct load_result {
    int64_t bytes = 0;      // converted bytes stored
    bool complete = false;  // the converted total was reached
};

// Reads the open stream through read_data into `memory` (room for
// `converted` bytes), converting each chunk to the device format; a "." on
// standard error marks every 16 MiB of the stream.
template <int Width>
load_result load_stream(const stream_format& s, uint8_t* memory, int64_t converted);

extern template load_result load_stream<32>(const stream_format&, uint8_t*, int64_t);
extern template load_result load_stream<24>(const stream_format&, uint8_t*, int64_t);
extern template load_result load_stream<16>(const stream_format&, uint8_t*, int64_t);
