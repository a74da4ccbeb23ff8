#pragma once
#include <cstdint>

// DST frames spread over a ring of slots, one worker and frame decoder each;
// results come back in submission order, slot_count - 1 calls later.
class dst_parallel_decoder_t {
public:
    explicit dst_parallel_decoder_t(int slot_count);
    ~dst_parallel_decoder_t();
    dst_parallel_decoder_t(const dst_parallel_decoder_t&) = delete;
    dst_parallel_decoder_t& operator=(const dst_parallel_decoder_t&) = delete;

    int init(int channels, int dsd_rate, int frame_rate);  // 0, or -1
    int current_slot() const;
    // *out: on entry the caller's output buffer for current_slot(); on return
    // the oldest finished frame (or null with *out_bytes 0).
    int decode(const uint8_t* frame, int frame_bytes, uint8_t** out, unsigned* out_bytes);
    void close();

private:
    friend struct dst_parallel_decoder_probe;  // tests: cancellation count
    struct impl;
    impl* impl_;
    int cancelled_workers_ = 0;
};
