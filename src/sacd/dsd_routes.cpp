/*
 * Wraps the DSD-to-PCM engine and the parallel DST decoder behind the abstract route interfaces.
 * Each wrapper is compiled only when __has_include finds its source file. The factories return a
 * wrapped instance or null, and dst_route_available answers at compile time, so a caller can check
 * for a route before building one.
 */
#include "sacd/dsd_routes.hpp"

// The engine and the parallel decoder live in dsd/ and are built by their own
// sources; a build without them still links and the routes report absence.
#if __has_include("dsd/dsdpcm_engine.cpp")
#define TESSALY_HAVE_PCM_ENGINE 1
#include "dsd/dsdpcm_engine.hpp"
#endif
#if __has_include("dsd/dst_parallel_decoder.cpp")
#define TESSALY_HAVE_DST_DECODER 1
#include "dsd/dst_parallel_decoder.hpp"
#endif

namespace {

#ifdef TESSALY_HAVE_PCM_ENGINE
class engine_route final : public pcm_route_t {
public:
    void set_gain(float db) override { engine_.set_gain(db); }
    float get_delay() const override { return engine_.get_delay(); }
    // The engine's extra arguments are fixed here, so callers of the route cannot change them.
    int init(int channels, int frame_rate, int dsd_rate, int pcm_rate, int conv_type) override {
        return engine_.init(channels, frame_rate, dsd_rate, pcm_rate, conv_type, true, nullptr, 0, false);
    }
    int convert(const uint8_t* dsd, int n, float* pcm) override { return engine_.convert(dsd, n, pcm); }

private:
    dsdpcm_engine_t engine_;
};
#endif

#ifdef TESSALY_HAVE_DST_DECODER
class decoder_route final : public dst_route_t {
public:
    explicit decoder_route(int slots) : decoder_(slots) {}
    // The decoder is closed before its member is destroyed, so its workers stop while the route
    // still owns it.
    ~decoder_route() override { decoder_.close(); }
    int init(int channels, int dsd_rate, int frame_rate) override { return decoder_.init(channels, dsd_rate, frame_rate); }
    int current_slot() const override { return decoder_.current_slot(); }
    int decode(const uint8_t* frame, int bytes, uint8_t** out, unsigned* out_bytes) override {
        return decoder_.decode(frame, bytes, out, out_bytes);
    }

private:
    dst_parallel_decoder_t decoder_;
};
#endif

}  // namespace

std::unique_ptr<pcm_route_t> make_pcm_route() {
#ifdef TESSALY_HAVE_PCM_ENGINE
    return std::make_unique<engine_route>();
#else
    return nullptr;
#endif
}

// slots is read only when the decoder is built in; maybe_unused keeps the other build free of
// warnings.
std::unique_ptr<dst_route_t> make_dst_route([[maybe_unused]] int slots) {
#ifdef TESSALY_HAVE_DST_DECODER
    return std::make_unique<decoder_route>(slots);
#else
    return nullptr;
#endif
}

bool dst_route_available() {
#ifdef TESSALY_HAVE_DST_DECODER
    return true;
#else
    return false;
#endif
}
