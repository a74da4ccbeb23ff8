#pragma once
// Full Memory's load: the whole stream into one block, before output begins
// or, for a fast start, on a thread of its own ahead of the output.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/transport_requests.hpp"
#include "playback/stream_setup.hpp"

// Bytes a stream of `input_total` backend bytes takes in memory: PCM as
// whole input samples, each stored as a sample of `device_format`; DSD bytes
// as they are (the export stage packs them on the way out).
int64_t converted_total(sample_format device_format, sample_input in, int64_t input_total);

// One read of the load, in backend bytes: several frames of every stream, so
// that a converting backend can batch them (one DSD256 frame is 37,632 bytes
// of PCM at 352.8 kHz).
constexpr int64_t load_chunk = 262144;

// The most one read of the load takes once stored: a chunk of 16-bit input
// widened to 32-bit words.
constexpr int64_t largest_stored_chunk = 2 * load_chunk;

struct load_result {
    int64_t bytes = 0;      // converted bytes stored
    bool complete = false;  // the whole stream is in memory
};

// Where a load goes: the block of music_in_memory() (its capacity in bytes),
// grown (against the memory available) when the stream turns out longer
// than its announced total.
bool grow_memory_buffer(int64_t used, int64_t needed);

// Reads the open stream into the block of music_in_memory() until the
// decoder reports its end, converting PCM chunk by chunk to the device
// format. `converted` is the size the stream announced: a stream that ends
// short of an exact total is incomplete (its decoder gave up), one with an
// estimated total is complete when its decoder ends. Each 16 MiB of the
// stream is reported as load progress. A stop among `requests` ends the
// load after the chunk in hand, incomplete.
load_result load_stream(const stream_format& s, int64_t converted, const transport_requests& requests);

// The same load on a thread of its own, for a fast start: the output plays
// the front of the block while the back is still being filled. The block is
// never grown (growing would move it under the output's reads): a stream
// longer than the block's capacity ends its load there, incomplete. The
// loader reads the input, converts into its own area (never the scratch area,
// which the output cycle uses) and, after each chunk, publishes how many
// bytes of whole stored frames are in place; the output reads that count
// and the end flag with acquire loads and nothing else, so it neither
// waits nor locks. The loader runs at normal priority: it must never take a
// core from the real-time output, only the time that output leaves.
class background_load {
public:
    background_load();
    ~background_load();
    background_load(const background_load&) = delete;
    background_load& operator=(const background_load&) = delete;

    // Starts loading the open stream `s` (announced as `converted` bytes)
    // into the block of music_in_memory(), publishing in units of
    // `stored_frame_bytes`, until its end or a stop among `requests`.
    // False when no thread could be had: nothing runs then.
    bool start(const stream_format& s, int64_t converted, int stored_frame_bytes, const transport_requests& requests);

    // Bytes of whole frames in place; everything below it stays as it is.
    int64_t loaded() const;
    // The load has ended (the stream's end, a failure or stop()); loaded()
    // read after it is final.
    bool finished() const;

    // Asks the loader to end after its current chunk and waits for it.
    void stop();
    // Waits for the load to end by itself (a stop among the requests it was
    // started with ends it early too).
    void join();
    // What the load achieved; after finished(), stop() or join().
    load_result result() const;

    struct state;

private:
    std::unique_ptr<state> state_;
    pthread_t thread_{};
    bool running_ = false;
};
