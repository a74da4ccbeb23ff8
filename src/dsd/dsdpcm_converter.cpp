#include "dsd/dsdpcm_converter.hpp"

#include "dsd/dsd_filters.hpp"

namespace {

constexpr uint8_t dsd_silence = 0x69;

// Four doubles per vector, four independent accumulators: keeps the adder
// pipeline full without any reassociation left to the compiler. The same body
// is compiled for AVX2 and for the baseline (two SSE2 halves per vector); both
// do the same arithmetic lane by lane, so both give the same samples. The
// choice is made once at start-up with an explicit CPU test rather than an
// ifunc, whose resolver would run before sanitizer run-times are ready.
typedef double v4d __attribute__((vector_size(32)));

inline __attribute__((always_inline)) double dot_body(const double* a, const double* b, int n)
{
    v4d s0{}, s1{}, s2{}, s3{};
    v4d x0, x1, x2, x3, y0, y1, y2, y3;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __builtin_memcpy(&x0, a + i, sizeof x0);
        __builtin_memcpy(&x1, a + i + 4, sizeof x1);
        __builtin_memcpy(&x2, a + i + 8, sizeof x2);
        __builtin_memcpy(&x3, a + i + 12, sizeof x3);
        __builtin_memcpy(&y0, b + i, sizeof y0);
        __builtin_memcpy(&y1, b + i + 4, sizeof y1);
        __builtin_memcpy(&y2, b + i + 8, sizeof y2);
        __builtin_memcpy(&y3, b + i + 12, sizeof y3);
        s0 += x0 * y0;
        s1 += x1 * y1;
        s2 += x2 * y2;
        s3 += x3 * y3;
    }
    for (; i + 4 <= n; i += 4) {
        __builtin_memcpy(&x0, a + i, sizeof x0);
        __builtin_memcpy(&y0, b + i, sizeof y0);
        s0 += x0 * y0;
    }
    const v4d t = (s0 + s1) + (s2 + s3);
    double sum = (t[0] + t[1]) + (t[2] + t[3]);
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

__attribute__((target("avx2"))) double dot_avx2(const double* a, const double* b, int n)
{
    return dot_body(a, b, n);
}

double dot_baseline(const double* a, const double* b, int n)
{
    return dot_body(a, b, n);
}

using dot_function = double (*)(const double*, const double*, int);

dot_function choose_dot()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? dot_avx2 : dot_baseline;
}

const dot_function dot = choose_dot();

// Sum of T[g][window[g]] over the groups of one window.
double table_sum(const double* table, const uint8_t* window, int groups)
{
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int g = 0;
    for (; g + 4 <= groups; g += 4, table += 1024) {
        s0 += table[window[g]];
        s1 += table[256 + window[g + 1]];
        s2 += table[512 + window[g + 2]];
        s3 += table[768 + window[g + 3]];
    }
    for (; g < groups; ++g, table += 256)
        s0 += table[window[g]];
    return (s0 + s1) + (s2 + s3);
}

// One call's first stage: B bytes into the doubled ring, then one window sum.
int first_stage(const double* table, uint8_t* ring, int& ring_pos, int groups, int bytes_per_output,
                const uint8_t* dsd, int n, double* out)
{
    const int outputs = n / bytes_per_output;
    int pos = ring_pos;
    for (int k = 0; k < outputs; ++k) {
        for (int b = 0; b < bytes_per_output; ++b) {
            const uint8_t v = *dsd++;
            ring[pos] = v;
            ring[pos + groups] = v;
            pos = pos + 1 == groups ? 0 : pos + 1;
        }
        out[k] = table_sum(table, ring + pos, groups);
    }
    ring_pos = pos;
    return outputs;
}

const double* ensure(std::unique_ptr<double[]>& slot, const double* h, int taps, double scale)
{
    if (!slot)
        slot = make_byte_table(h, taps, scale);
    return slot.get();
}

}  // namespace

void dsdpcm_halfband_stage_t::init(dsdpcm_filter_ctx_t* ctx, int taps)
{
    auto& slot = taps == 27 ? ctx->hb27_coefs : ctx->hb151_coefs;
    if (!slot)
        slot = make_halfband_coefs(taps == 27 ? dsd_filters::hb27 : dsd_filters::hb151, taps);
    coefs = slot.get();
    length = taps;
    order = taps - 1;
    decimation = 2;
    history.assign(size_t(taps + 1), 0.0);
    pos = 0;
    odd_delay.assign(size_t((taps + 1) / 4 - 1), 0.0);
    odd_pos = 0;
}

int dsdpcm_halfband_stage_t::run(const double* in, int n, double* out)
{
    const int even = (length + 1) / 2;
    const int delay = int(odd_delay.size());
    const double centre = coefs[even];
    double* h = history.data();
    double* d = odd_delay.data();
    const int outputs = n / 2;
    for (int m = 0; m < outputs; ++m) {
        const double odd = in[2 * m];
        const double newest = in[2 * m + 1];
        h[pos] = newest;
        h[pos + even] = newest;
        pos = pos + 1 == even ? 0 : pos + 1;
        const double centre_sample = d[odd_pos];
        d[odd_pos] = odd;
        odd_pos = odd_pos + 1 == delay ? 0 : odd_pos + 1;
        out[m] = dot(coefs, h + pos, even) + centre * centre_sample;
    }
    return outputs;
}

void DSDPCMConverter::init_first_stage(const double* byte_table, int taps, int bytes_per_out)
{
    table = byte_table;
    order = taps - 1;
    groups = (taps + 7) / 8;
    bytes_per_output = bytes_per_out;
    ring.assign(size_t(2 * groups), dsd_silence);
    ring_pos = 0;
}

void DSDPCMConverter::init_cascade(dsdpcm_filter_ctx_t* ctx, int frame_bytes, dsdpcm_halfband_stage_t* stages,
                                   const int* taps, int count)
{
    const int first_outputs = frame_bytes / bytes_per_output;
    stage_buf_a.assign(count >= 1 ? size_t(first_outputs) : 0, 0.0);
    stage_buf_b.assign(count >= 2 ? size_t(first_outputs / 2) : 0, 0.0);
    // Group delay of a linear-phase FIR is order / 2 input samples; each
    // decimation by 2 halves what came before.
    double d = order * 0.5 * 0.125 / bytes_per_output;
    for (int k = 0; k < count; ++k) {
        stages[k].init(ctx, taps[k]);
        d = d / 2 + stages[k].order * 0.5 / 2;
    }
    delay = float(d);
}

int DSDPCMConverter::run_first_stage(const uint8_t* dsd, int n, double* out)
{
    return first_stage(table, ring.data(), ring_pos, groups, bytes_per_output, dsd, n, out);
}

int DSDPCMConverter::run(const uint8_t* dsd, double* pcm, int n, dsdpcm_halfband_stage_t* stages, int count)
{
    if (n < bytes_per_output)
        return 0;
    double* buffers[2] = {stage_buf_a.data(), stage_buf_b.data()};
    double* out = count == 0 ? pcm : buffers[0];
    int produced = run_first_stage(dsd, n, out);
    for (int k = 0; k < count; ++k) {
        const double* in = out;
        out = k + 1 == count ? pcm : buffers[(k + 1) % 2];
        produced = stages[k].run(in, produced, out);
    }
    return produced;
}

void DSDPCMConverterMultistage::init_structure(dsdpcm_filter_ctx_t* ctx, int bytes_per_out)
{
    const double gain = ctx->gain * dsd_filters::scale28;
    if (bytes_per_out == 1)
        init_first_stage(ensure(ctx->fir80_table, dsd_filters::fir80, 80, gain), 80, 1);
    else
        init_first_stage(ensure(ctx->fir160_table, dsd_filters::fir160, 160, gain), 160, bytes_per_out);
}

void DSDPCMConverterDirect::init_structure(dsdpcm_filter_ctx_t* ctx, int bytes_per_out)
{
    const bool user = ctx->user_fir != nullptr && ctx->user_fir_length > 0;
    const double* h = user ? ctx->user_fir : dsd_filters::fir641;
    const int taps = user ? ctx->user_fir_length : 641;
    if (ctx->direct_table_stale || !ctx->direct_table) {
        ctx->direct_table = make_byte_table(h, taps, ctx->gain * (user ? 1.0 : dsd_filters::scale31));
        ctx->direct_table_stale = false;
    }
    init_first_stage(ctx->direct_table.get(), taps, bytes_per_out);
}

namespace {

template <class T>
std::unique_ptr<DSDPCMConverter> make()
{
    return std::make_unique<T>();
}

}  // namespace

std::unique_ptr<DSDPCMConverter> make_dsdpcm_converter(bool direct, int ratio)
{
    using factory = std::unique_ptr<DSDPCMConverter> (*)();
    static constexpr factory multistage[] = {
        make<DSDPCMConverterMultistage_x8>,   make<DSDPCMConverterMultistage_x16>,
        make<DSDPCMConverterMultistage_x32>,  make<DSDPCMConverterMultistage_x64>,
        make<DSDPCMConverterMultistage_x128>, make<DSDPCMConverterMultistage_x256>,
        make<DSDPCMConverterMultistage_x512>,
    };
    static constexpr factory direct_leaves[] = {
        make<DSDPCMConverterDirect_x8>,   make<DSDPCMConverterDirect_x16>,  make<DSDPCMConverterDirect_x32>,
        make<DSDPCMConverterDirect_x64>,  make<DSDPCMConverterDirect_x128>, make<DSDPCMConverterDirect_x256>,
        make<DSDPCMConverterDirect_x512>,
    };
    for (int i = 0; i < 7; ++i)
        if (ratio == 8 << i)
            return (direct ? direct_leaves : multistage)[i]();
    return nullptr;
}
