#pragma once
// The adapter's two processing routes, DSD-to-PCM conversion and parallel DST
// decoding, behind owners that say when a route is not available in this
// build (make_* returns null) so that the adapter can refuse instead of
// failing to link.
#include <cstdint>
#include <memory>

class pcm_route_t {
public:
    virtual ~pcm_route_t() = default;
    virtual void set_gain(float db) = 0;
    virtual float get_delay() const = 0;
    // Negative on failure.
    virtual int init(int channels, int frame_rate, int dsd_rate, int pcm_rate, int conv_type) = 0;
    // Floats written for n interleaved DSD bytes.
    virtual int convert(const uint8_t* dsd, int n, float* pcm) = 0;
};

class dst_route_t {
public:
    virtual ~dst_route_t() = default;
    virtual int init(int channels, int dsd_rate, int frame_rate) = 0;  // 0 or failure
    virtual int current_slot() const = 0;
    virtual int decode(const uint8_t* frame, int bytes, uint8_t** out, unsigned* out_bytes) = 0;
};

std::unique_ptr<pcm_route_t> make_pcm_route();
bool dst_route_available();
std::unique_ptr<dst_route_t> make_dst_route(int slots);
