#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsd/dsdpcm_filter_ctx.hpp"

// DSD silence: four ones and four zeros, no DC, its energy at multiples of
// an eighth of the bit rate, where every first stage has its stop band.
constexpr uint8_t dsd_silence_byte = 0x69;

// One half-band stage in polyphase form (see make_halfband_coefs), by 2 down
// or up. Decimating, the input's odd-indexed samples meet the even taps, its
// even-indexed ones only the centre tap. Interpolating, each input sample
// gives two outputs: the even taps over the input (times 2, the gain that
// zero-stuffing takes away), then the input itself delayed, the centre tap
// being exactly 1/2. Each phase is kept in a linear buffer, its history (the
// samples the next outputs still need) in front of one block of new input,
// so that every output reads runs of samples in place.
struct dsdpcm_halfband_stage_t {
    const double* coefs = nullptr;  // (length+1)/2 even taps, then the centre; not owned
    int order = 0;                  // length - 1
    int length = 0;                 // 27 or 151
    int decimation = 2;             // 2 down, or -2: up by 2
    int block = 0;                  // inputs per block (interpolating) or outputs per block
    std::vector<double> ev;         // (length+1)/2 - 1 odd-indexed samples of history, then a block
    std::vector<double> od;         // (length+1)/4 - 1 even-indexed samples of history, then a block
    std::vector<double> even_out;   // interpolating: one block of even-phase sums

    // max_input: the most samples a run call is usually given (more take
    // several blocks). taps < 0: an interpolator of -taps taps.
    void init(dsdpcm_filter_ctx_t* ctx, int taps, int max_input);
    // Decimating, n input samples to n / 2 outputs (an odd last sample is
    // dropped); interpolating, to 2n.
    int run(const double* in, int n, double* out);

private:
    int decimate(const double* in, int n, double* out);
    int interpolate(const double* in, int n, double* out);
};

// Converts the 1-bit stream of one channel (most significant bit first) to
// PCM at 1/8 .. 1/512 of the bit rate: a first-stage FIR evaluated byte by
// byte through lookup tables, then a fixed cascade of half-band stages.
class DSDPCMConverter {
public:
    virtual ~DSDPCMConverter() = default;
    // frame_bytes: the most bytes a later convert call passes. Restarts from
    // DSD silence with empty half-band histories.
    virtual void init(dsdpcm_filter_ctx_t* ctx, int frame_bytes) = 0;
    // Converts n bytes; returns the samples written, n / (ratio / 8) when n is
    // a multiple of ratio / 8. Bytes and samples that do not fill a whole
    // output are dropped, not carried into the next call.
    virtual int convert(const uint8_t* dsd, double* pcm, int n) = 0;

    float delay = 0.0f;  // group delay in output samples
    // Calls of a whole number of these bytes lose nothing: the first stage's
    // bytes per output times 2 for each decimating half-band stage (so 4 at
    // ratios 8 and 16, whose stages decimate by 32 and then interpolate).
    int unit_bytes = 1;
    const double* first_stage_table() const { return table; }

protected:
    std::vector<double> stage_buf_a;  // outputs of stages 1, 3, 5 that are not last
    std::vector<double> stage_buf_b;  // outputs of stages 2, 4 that are not last
    const double* table = nullptr;    // groups x 256, in the filter context
    int order = 0;
    int groups = 0;
    int bytes_per_output = 1;
    // The last groups - 1 input bytes, oldest first (DSD silence after init),
    // then room for one block of input: every window is one run of bytes.
    std::vector<uint8_t> window;

    // Shared set-up and run of every leaf.
    void init_first_stage(const double* byte_table, int taps, int bytes_per_out);
    void init_cascade(dsdpcm_filter_ctx_t* ctx, int frame_bytes, dsdpcm_halfband_stage_t* stages,
                      const int* taps, int count);
    int run_first_stage(const uint8_t* dsd, int n, double* out);
    int run(const uint8_t* dsd, double* pcm, int n, dsdpcm_halfband_stage_t* stages, int count);
};

// First stage fir80 (B = 1) or fir160 (B = 2) at the DSD rate.
class DSDPCMConverterMultistage : public DSDPCMConverter {
protected:
    void init_structure(dsdpcm_filter_ctx_t* ctx, int bytes_per_out);
};

// First stage fir641 or the context's user FIR, decimating by 8 x B at once.
class DSDPCMConverterDirect : public DSDPCMConverter {
protected:
    void init_structure(dsdpcm_filter_ctx_t* ctx, int bytes_per_out);
};

// A leaf is its structure, its bytes per first-stage output and its list of
// half-band stages in cascade order: 27 or 151 taps decimating, -151
// interpolating.
template <class Structure, int BytesPerOutput, int... HalfbandTaps>
class dsdpcm_leaf_t : public Structure {
public:
    void init(dsdpcm_filter_ctx_t* ctx, int frame_bytes) override
    {
        this->init_structure(ctx, BytesPerOutput);
        this->init_cascade(ctx, frame_bytes, stages_.data(), taps_.data(), int(stages_.size()));
    }
    int convert(const uint8_t* dsd, double* pcm, int n) override
    {
        return this->run(dsd, pcm, n, stages_.data(), int(stages_.size()));
    }

private:
    static constexpr std::array<int, sizeof...(HalfbandTaps)> taps_{HalfbandTaps...};
    std::array<dsdpcm_halfband_stage_t, sizeof...(HalfbandTaps)> stages_{};
};

// Ratios 8 and 16 give an output band that would reach far into the noise a
// DSD modulator shapes above the audio band (at DSD64, 82 kHz of a 352.8 kHz
// output), which with the conversion gain takes the peaks of a tone at the
// SACD reference level past full scale. They keep the band of ratio 32 (to
// 0.235 of the DSD rate / 16: 41 kHz at DSD64, 83 kHz at DSD128), as DAC
// makers filter DSD64 near 50 kHz, and rise to their rate through half-band
// interpolators.
class DSDPCMConverterMultistage_x8 final
    : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 1, 27, 151, -151, -151> {};
class DSDPCMConverterMultistage_x16 final
    : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 1, 27, 151, -151> {};
class DSDPCMConverterMultistage_x32 final : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 1, 27, 151> {};
class DSDPCMConverterMultistage_x64 final : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 2, 27, 151> {};
class DSDPCMConverterMultistage_x128 final
    : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 2, 27, 27, 151> {};
class DSDPCMConverterMultistage_x256 final
    : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 2, 27, 27, 27, 151> {};
class DSDPCMConverterMultistage_x512 final
    : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 2, 27, 27, 27, 27, 151> {};

class DSDPCMConverterDirect_x8 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 1> {};
class DSDPCMConverterDirect_x16 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 2> {};
class DSDPCMConverterDirect_x32 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 4> {};
class DSDPCMConverterDirect_x64 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 4, 151> {};
class DSDPCMConverterDirect_x128 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 8, 151> {};
class DSDPCMConverterDirect_x256 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 8, 27, 151> {};
class DSDPCMConverterDirect_x512 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 8, 27, 27, 151> {};

// Chooses the half-band kernel: AVX2 when wanted and the processor has it,
// else the SSE2 baseline (the start-up choice is AVX2 where available). Both
// give the same samples; tests switch to compare them, while no converter
// runs. Returns whether AVX2 is now in use.
bool dsdpcm_use_avx2(bool wanted);

// The leaf for a decimation ratio (8 .. 512, a power of two) and structure
// (multistage or direct); null for any other ratio.
std::unique_ptr<DSDPCMConverter> make_dsdpcm_converter(bool direct, int ratio);
