#pragma once
// Full Memory's load: the whole stream into one block before output begins.
#include <cstdint>

#include "playback/stream_setup.hpp"

// Bytes a stream of `input_total` backend bytes takes in memory at an output
// width: PCM as whole input samples, each stored at the device width; DSD
// bytes as they are (the export stage packs them on the way out).
int64_t converted_total(int width, sample_input in, int64_t input_total);

struct load_result {
    int64_t bytes = 0;      // converted bytes stored
    bool complete = false;  // the converted total was reached
};

// Reads the open stream through read_data into `memory` (room for
// `converted` bytes), converting PCM chunk by chunk to the device format;
// each 16 MiB of the stream is reported as load progress.
template <int Width>
load_result load_stream(const stream_format& s, uint8_t* memory, int64_t converted);

extern template load_result load_stream<32>(const stream_format&, uint8_t*, int64_t);
extern template load_result load_stream<24>(const stream_format&, uint8_t*, int64_t);
extern template load_result load_stream<16>(const stream_format&, uint8_t*, int64_t);
