#pragma once
// DST decoding spread over worker threads, frames handed back in order.
#include <cstdint>

// DST frames submitted to a ring of slots and decoded by a pool of workers,
// each with its own frame decoder, which take the queued frames oldest
// first; results come back in submission order, slot_count - 1 calls later.
class dst_parallel_decoder_t {
public:
    // worker_count is clamped to 1..slot_count - 1 (more could never be
    // busy at once); one per core the caller may use keeps every core busy
    // without time-sharing a core between decoders.
    dst_parallel_decoder_t(int slot_count, int worker_count);
    ~dst_parallel_decoder_t();
    dst_parallel_decoder_t(const dst_parallel_decoder_t&) = delete;
    dst_parallel_decoder_t& operator=(const dst_parallel_decoder_t&) = delete;

    int init(int channels, int dsd_rate, int frame_rate);  // 0, or -1
    // True while running with this configuration: a stream of the same shape
    // can follow after reset() instead of a close and a new decoder.
    bool matches(int channels, int dsd_rate, int frame_rate) const;
    int current_slot() const;
    // *out: on entry the caller's output buffer for current_slot(); on return
    // the oldest finished frame (or null with *out_bytes 0). A null frame (or
    // 0 bytes) flushes: it returns the oldest frame still pending, so calling
    // it until it returns nothing drains every submitted frame in order.
    // When no worker has taken the frame to hand back yet, the caller
    // decodes it itself rather than wait for one to be scheduled.
    int decode(const uint8_t* frame, int frame_bytes, uint8_t** out, unsigned* out_bytes);
    // Discards every frame in flight: a frame not yet started is dropped, one
    // being decoded is waited for. Afterwards the ring is empty, slot 0 is
    // current, and nothing submitted before comes back. The caller's buffers
    // are free again when it returns.
    void reset();
    // Stops the workers (through their events, then joined) and frees the
    // slots; the object can only be deleted afterwards.
    void close();

private:
    friend struct dst_parallel_decoder_probe;  // tests: stop patience, cancellations, who decoded
    struct impl;
    impl* impl_;
    int cancelled_workers_ = 0;
    long decoded_by_caller_ = 0;
    int stop_patience_ms_;
};
