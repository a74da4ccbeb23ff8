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
    bool complete = false;  // the whole stream is in memory
};

// Where a load goes: player.memory_buffer of player.memory_capacity bytes,
// grown (against the memory available) when the stream turns out longer
// than its announced total.
bool grow_memory_buffer(int64_t used, int64_t needed);

// Reads the open stream through read_data into memory_buffer until the
// decoder reports its end, converting PCM chunk by chunk to the device
// format. `converted` is the size the stream announced: a stream that ends
// short of an exact total is incomplete (its decoder gave up), one with an
// estimated total is complete when its decoder ends. Each 16 MiB of the
// stream is reported as load progress.
template <int Width>
load_result load_stream(const stream_format& s, int64_t converted);

extern template load_result load_stream<32>(const stream_format&, int64_t);
extern template load_result load_stream<24>(const stream_format&, int64_t);
extern template load_result load_stream<16>(const stream_format&, int64_t);
