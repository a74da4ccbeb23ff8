#pragma once
// The DSD-to-PCM engine: multichannel DSD frames in, interleaved float PCM
// out.
#include <cstdint>

enum dsdpcm_conv_type_e { DSDPCM_MULTISTAGE = 0, DSDPCM_DIRECT = 1, DSDPCM_DIRECT_USER = 2 };

// The gain every DSD source is converted with, whatever its container: the
// SACD 0 dB reference (50 % modulation, -6 dBFS) comes out at -2 dBFS,
// leaving the 2 dB of headroom that the band-limited output's peaks need.
constexpr float dsd_conversion_gain_db = 4.0f;

// The PCM rate a DSD stream is converted to when `requested` (44.1 to
// 352.8 kHz) is asked for: the same multiple of the source's own base rate
// (44.1 or 48 kHz), raised until the ratio is one a converter has (512 at
// most); 0 when there is none.
int dsd_conversion_rate(int dsd_rate, int requested);

// Multichannel DSD frames to interleaved 32-bit PCM words (pcm_word). Every
// stream starts from DSD silence in the filters, so its first samples are
// the filters settling from silence. Every channel is converted on the
// calling thread, one after the other: a worker per channel would save wall
// time but cost more CPU than it saves (waking and waiting for it, at a
// DSD64 frame's few hundred microseconds of filtering), and the slowest
// stream, six channels of DSD512, still converts many times faster than it
// plays.
class dsdpcm_engine_t {
public:
    dsdpcm_engine_t();
    ~dsdpcm_engine_t();
    dsdpcm_engine_t(const dsdpcm_engine_t&) = delete;
    dsdpcm_engine_t& operator=(const dsdpcm_engine_t&) = delete;

    void set_gain(float db);
    float get_delay() const;
    // Bytes of each channel that one call should be a whole number of (the
    // converter's unit, see DSDPCMConverter); 0 before init.
    int unit_bytes() const;
    // 1: kept (keep_if_same and nothing changed); -2: no user filter; 0: configured.
    int init(int channels, int frame_rate, int dsd_rate, int pcm_rate, int conv_type, bool option,
             const double* user_fir, int user_fir_length, bool keep_if_same);
    // dsd: n bytes interleaved by channel; returns words written. A call of
    // several frames gives what one call per frame would. With dsd null, one
    // frame of DSD silence per channel: the decay of what the filters still
    // hold (about the converter's delay), then samples near zero.
    int convert(const uint8_t* dsd, int n, int32_t* pcm);
    int release();

private:
    struct impl;
    impl* impl_;
};
