#pragma once
// The DSD input's source: DSF, DSDIFF (plain and DST) and SACD disc images.
// What outlives one file is kept here for the next: the parallel DST
// decoder, whose workers a stream of the same shape reuses, the last frame
// converted to PCM, which carries the filter history into a gapless
// continuation of the same shape, and the last PCM engine, whose filters a
// continuation at another DSD rate drains into its first samples.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/media_input.hpp"
#include "dsd/dsdpcm_engine.hpp"
#include "dsd/dst_parallel_decoder.hpp"

// What one DSD input hands the next.
struct dsd_carry {
    // The decoder stops its workers in close() before it is deleted.
    struct dst_closer {
        void operator()(dst_parallel_decoder_t* d) const
        {
            d->close();
            delete d;
        }
    };
    std::unique_ptr<dst_parallel_decoder_t, dst_closer> dst;

    // The last DSD frame given to the PCM engine, and the stream's shape.
    std::vector<uint8_t> saved_frame;  // grows to the largest frame met
    int saved_length = 0;              // 0: none to carry
    int saved_channels = 0;
    int saved_dsd_rate = 0;
    int saved_pcm_rate = 0;

    // The last input's PCM engine, once it has converted, and its shape.
    std::unique_ptr<dsdpcm_engine_t> engine;
    int engine_channels = 0;
    int engine_dsd_rate = 0;
    int engine_pcm_rate = 0;
    size_t engine_frame_words = 0;  // PCM words of one of its frames
};

class dsd_source final : public input_source {
public:
    opened_input open(const char* path, const input_request& request) override;

private:
    dsd_carry carry_;
};
