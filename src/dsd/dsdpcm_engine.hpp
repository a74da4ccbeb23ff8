#pragma once
// The DSD-to-PCM engine: multichannel DSD frames in, interleaved float PCM
// out.
#include <cstdint>

enum dsdpcm_conv_type_e { DSDPCM_MULTISTAGE = 0, DSDPCM_DIRECT = 1, DSDPCM_DIRECT_USER = 2 };

// Multichannel DSD frames to interleaved float PCM. Channel 0 is converted on
// the calling thread, every other channel on a worker of its own; a call
// hands each worker its share once, for up to 8 frames (longer calls take one
// hand-off per 8 frames), so passing several frames per call saves hand-offs.
class dsdpcm_engine_t {
public:
    dsdpcm_engine_t();
    ~dsdpcm_engine_t();
    dsdpcm_engine_t(const dsdpcm_engine_t&) = delete;
    dsdpcm_engine_t& operator=(const dsdpcm_engine_t&) = delete;

    void set_gain(float db);
    float get_delay() const;
    bool is_primed() const;
    // 1: kept (keep_if_same and nothing changed); -2: no user filter; 0: configured.
    int init(int channels, int frame_rate, int dsd_rate, int pcm_rate, int conv_type, bool option,
             const double* user_fir, int user_fir_length, bool keep_if_same);
    // dsd: n bytes interleaved by channel (null flushes with the last frame
    // played backwards); returns floats written. A call of several frames
    // gives what one call per frame would.
    int convert(const uint8_t* dsd, int n, float* pcm);
    int release();

private:
    struct impl;
    impl* impl_;
};
