#pragma once
// The DSD-to-PCM converters: the half-band stages, the cascades made of them,
// and the direct decimators.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsd/dsdpcm_filter_ctx.hpp"

// The half-band stages a cascade is built from (dsd_filters.hpp):
//   hb39        decimating, at four times the final rate or more;
//   hb151       the final decimator of chains ending at DSD rate / 64 and below;
//   hb151_high  the final decimator of chains ending at DSD rate / 32 (ratios
//               8 to 32), where the noise folded onto the audio band comes
//               from near the stage's half rate only;
//   up151       interpolating by 2 with hb151, from the band-limited rate;
//   up39        interpolating by 2 with hb39, from twice that rate or more,
//               where the images to remove lie far above the band.
enum class halfband { hb39, hb151, hb151_high, up151, up39 };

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
    int length = 0;                 // 39 or 151
    int decimation = 2;             // 2 down, or -2: up by 2
    int block = 0;                  // inputs per block (interpolating) or outputs per block
    std::vector<double> ev;         // (length+1)/2 - 1 odd-indexed samples of history, then a block
    std::vector<double> od;         // decimating: (length+1)/4 - 1 even-indexed samples of history, then a block
    std::vector<double> even_out;   // interpolating: one block of even-phase sums

    // max_input: the most samples a run call is usually given (more take
    // several blocks).
    void init(dsdpcm_filter_ctx_t* ctx, halfband kind, int max_input);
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
    // The context's table the first stage reads.
    const void* first_stage_table() const { return quads ? static_cast<const void*>(quads) : table; }

protected:
    std::vector<double> stage_buf_a;  // outputs of stages 1, 3, 5 that are not last
    std::vector<double> stage_buf_b;  // outputs of stages 2, 4 that are not last
    const double* table = nullptr;    // groups x 256, in the filter context
    // Or, for an integer filter decimating by 8, its quad table (see
    // make_quad_table) and the scale and gain its sums are multiplied by.
    const int32_t* quads = nullptr;
    double quad_scale = 1.0;
    int order = 0;
    int groups = 0;
    int bytes_per_output = 1;
    // The last groups - 1 input bytes, oldest first (DSD silence after init),
    // then room for one block of input: every window is one run of bytes.
    std::vector<uint8_t> window;

    // Shared set-up and run of every leaf.
    void init_first_stage(const double* byte_table, int taps, int bytes_per_out);
    void init_first_stage(const int32_t* quad_table, double scale, int taps);
    void init_cascade(dsdpcm_filter_ctx_t* ctx, int frame_bytes, dsdpcm_halfband_stage_t* stages,
                      const halfband* kinds, int count);
    int run_first_stage(const uint8_t* dsd, int n, double* out);
    int run(const uint8_t* dsd, double* pcm, int n, dsdpcm_halfband_stage_t* stages, int count);
};

// First stage fir80 at the DSD rate, decimating by 8 (B = 1), in integers
// four outputs at a time. (A first stage
// decimating by 16 leaves more of the modulator's noise near 1/16 of the DSD
// rate folded onto the audio band: 152 dB below a -6 dBFS tone at DSD256 for
// a 160-tap filter, where fir80 and one more hb39 give 161 dB.)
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
// half-band stages in cascade order.
template <class Structure, int BytesPerOutput, halfband... Kinds>
class dsdpcm_leaf_t : public Structure {
public:
    void init(dsdpcm_filter_ctx_t* ctx, int frame_bytes) override
    {
        this->init_structure(ctx, BytesPerOutput);
        this->init_cascade(ctx, frame_bytes, stages_.data(), kinds_.data(), int(stages_.size()));
    }
    int convert(const uint8_t* dsd, double* pcm, int n) override
    {
        return this->run(dsd, pcm, n, stages_.data(), int(stages_.size()));
    }

private:
    static constexpr std::array<halfband, sizeof...(Kinds)> kinds_{Kinds...};
    std::array<dsdpcm_halfband_stage_t, sizeof...(Kinds)> stages_{};
};

// Ratios 8 and 16 give an output band that would reach far into the noise a
// DSD modulator shapes above the audio band (at DSD64, 82 kHz of a 352.8 kHz
// output), which with the conversion gain takes the peaks of a tone at the
// SACD reference level past full scale. They keep the band of ratio 32 (to
// 0.235 of the DSD rate / 16: 41 kHz at DSD64, 83 kHz at DSD128), as DAC
// makers filter DSD64 near 50 kHz, and rise to their rate through half-band
// interpolators: up151 first, whose images start just above the band, then
// for ratio 8 up39, whose images of that band start at 0.3825 of the output
// rate, where hb39 is below -172 dB (its pass band reaches 0.1175, the band's
// edge), at a quarter of up151's cost.
constexpr halfband hb39 = halfband::hb39, hb151 = halfband::hb151, hb151_high = halfband::hb151_high,
                   up151 = halfband::up151, up39 = halfband::up39;
class DSDPCMConverterMultistage_x8 final
    : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 1, hb39, hb151_high, up151, up39> {};
class DSDPCMConverterMultistage_x16 final
    : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 1, hb39, hb151_high, up151> {};
class DSDPCMConverterMultistage_x32 final : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 1, hb39, hb151_high> {};
class DSDPCMConverterMultistage_x64 final
    : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 1, hb39, hb39, hb151> {};
class DSDPCMConverterMultistage_x128 final
    : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 1, hb39, hb39, hb39, hb151> {};
class DSDPCMConverterMultistage_x256 final
    : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 1, hb39, hb39, hb39, hb39, hb151> {};
class DSDPCMConverterMultistage_x512 final
    : public dsdpcm_leaf_t<DSDPCMConverterMultistage, 1, hb39, hb39, hb39, hb39, hb39, hb151> {};

class DSDPCMConverterDirect_x8 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 1> {};
class DSDPCMConverterDirect_x16 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 2> {};
class DSDPCMConverterDirect_x32 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 4> {};
class DSDPCMConverterDirect_x64 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 4, hb151> {};
class DSDPCMConverterDirect_x128 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 8, hb151> {};
class DSDPCMConverterDirect_x256 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 8, hb39, hb151> {};
class DSDPCMConverterDirect_x512 final : public dsdpcm_leaf_t<DSDPCMConverterDirect, 8, hb39, hb39, hb151> {};

// Chooses the half-band kernel: AVX2 when wanted and the processor has it,
// else the SSE2 baseline (the start-up choice is AVX2 where available). Both
// give the same samples; tests switch to compare them, while no converter
// runs. Returns whether AVX2 is now in use.
bool dsdpcm_use_avx2(bool wanted);

// The leaf for a decimation ratio (8 .. 512, a power of two) and structure
// (multistage or direct); null for any other ratio.
std::unique_ptr<DSDPCMConverter> make_dsdpcm_converter(bool direct, int ratio);
