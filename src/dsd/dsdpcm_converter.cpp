// The DSD-to-PCM converters: multistage and direct decimation by 8 to 512.
#include "dsd/dsdpcm_converter.hpp"

#include "dsd/dsd_filters.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The half-band kernel. In polyphase form (see make_halfband_coefs) output m
// of a stage is
//   y[m] = sum_{j<E} c[j] ev[m+j]  +  centre od[m],
// where ev holds the stage input's odd-indexed samples (ev[m+E-1] =
// x[2m+1], the newest) and od its even-indexed ones, delayed (od[m] =
// x[2m-2D]). The even taps are symmetric, c[j] = c[E-1-j], so each pair of
// samples that meets one coefficient is added first:
//   y[m] = sum_{p<E/2} c[p] (ev[m+p] + ev[m+E-1-p])  +  centre od[m]:
// three operations for two taps instead of four. Every output is that one
// running sum in double precision without fused multiply-adds, its pairs
// taken p = 0, 4, 8, .., then 1, 5, 9, .., then 2, .. and 3, ..: vectors run
// across four neighbouring outputs (a coefficient broadcast), four of them
// at once keep four additions in flight, and as p steps by 4 the samples
// the sixteen outputs need move by one vector, so each step loads one new
// vector from each end instead of eight. (Taken p = 0, 1, 2, .., every step
// loaded eight vectors, most of them across cache lines, and the loads, not
// the additions, set the pace.) The body is compiled for AVX2 and for
// the baseline (two SSE2 halves per vector): both do the same arithmetic lane
// by lane, as the scalar tail does, so every path gives the same samples.
// The choice is made once at start-up with an explicit CPU test rather than
// an ifunc, whose resolver would run before sanitizer run-times are ready.
typedef double v4d __attribute__((vector_size(32)));
typedef double v4d_unaligned __attribute__((vector_size(32), aligned(8), may_alias));

// Four samples in place, at any double's alignment.
inline __attribute__((always_inline)) const v4d_unaligned* at(const double* p)
{
    return reinterpret_cast<const v4d_unaligned*>(p);
}

inline __attribute__((always_inline)) void halfband_body(const double* c, int even, double centre, const double* ev,
                                                         const double* od, int count, double* out)
{
    const int pairs = even / 2;
    const int classes = std::min(pairs, 4);
    const double* far = ev + even - 1;  // far[m - p] = ev[m + E-1-p]
    int m = 0;
    for (; m + 16 <= count; m += 16) {
        v4d a0{}, a1{}, a2{}, a3{};
        for (int r = 0; r < classes; ++r) {
            // The samples of pair p for the four vectors of outputs, kept as
            // p steps by 4: each step loads one new vector from each end.
            v4d f0 = *at(ev + m + r), f1 = *at(ev + m + 4 + r), f2 = *at(ev + m + 8 + r), f3 = *at(ev + m + 12 + r);
            v4d b0 = *at(far + m - r), b1 = *at(far + m + 4 - r), b2 = *at(far + m + 8 - r),
                b3 = *at(far + m + 12 - r);
            for (int p = r;;) {
                const v4d k = {c[p], c[p], c[p], c[p]};
                a0 += k * (f0 + b0);
                a1 += k * (f1 + b1);
                a2 += k * (f2 + b2);
                a3 += k * (f3 + b3);
                p += 4;
                if (p >= pairs)
                    break;
                f0 = f1;
                f1 = f2;
                f2 = f3;
                f3 = *at(ev + m + 12 + p);
                b3 = b2;
                b2 = b1;
                b1 = b0;
                b0 = *at(far + m - p);
            }
        }
        if (even & 1) {
            const v4d k = {c[pairs], c[pairs], c[pairs], c[pairs]};
            a0 += k * *at(ev + m + pairs);
            a1 += k * *at(ev + m + 4 + pairs);
            a2 += k * *at(ev + m + 8 + pairs);
            a3 += k * *at(ev + m + 12 + pairs);
        }
        const v4d k = {centre, centre, centre, centre};
        a0 += k * *at(od + m);
        a1 += k * *at(od + m + 4);
        a2 += k * *at(od + m + 8);
        a3 += k * *at(od + m + 12);
        __builtin_memcpy(out + m, &a0, sizeof a0);
        __builtin_memcpy(out + m + 4, &a1, sizeof a1);
        __builtin_memcpy(out + m + 8, &a2, sizeof a2);
        __builtin_memcpy(out + m + 12, &a3, sizeof a3);
    }
    for (; m < count; ++m) {
        double a = 0;
        for (int r = 0; r < classes; ++r)
            for (int p = r; p < pairs; p += 4)
                a += c[p] * (ev[m + p] + far[m - p]);
        if (even & 1)
            a += c[pairs] * ev[m + pairs];
        a += centre * od[m];
        out[m] = a;
    }
}

__attribute__((target("avx2"))) void halfband_avx2(const double* c, int even, double centre, const double* ev,
                                                   const double* od, int count, double* out)
{
    halfband_body(c, even, centre, ev, od, count, out);
}

void halfband_baseline(const double* c, int even, double centre, const double* ev, const double* od, int count,
                       double* out)
{
    halfband_body(c, even, centre, ev, od, count, out);
}

using halfband_function = void (*)(const double*, int, double, const double*, const double*, int, double*);

bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

std::atomic<halfband_function> halfband_kernel{cpu_has_avx2() ? halfband_avx2 : halfband_baseline};

// Sum of T[g][window[g]] over the groups of one window, in four running
// sums; Groups > 0 fixes the count at compile time, 0 takes `groups`. Both
// add in the same order, so both give the same sample.
template <int Groups>
inline __attribute__((always_inline)) double table_sum(const double* table, const uint8_t* window, int groups)
{
    if constexpr (Groups > 0)
        groups = Groups;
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

// Outputs k = 0 .. count-1, the window of output k starting at
// windows + k x bytes_per_output.
template <int Groups>
void table_sums(const double* table, const uint8_t* windows, int groups, int bytes_per_output, int count,
                double* out)
{
    for (int k = 0; k < count; ++k, windows += bytes_per_output)
        out[k] = table_sum<Groups>(table, windows, groups);
}

// One call's first stage. `window` holds the last groups - 1 bytes of the
// stream (oldest first) and room for a block behind them: each block of
// input is copied there whole, so that every output's window is one run of
// bytes in place, and its last groups - 1 bytes move to the front after.
int first_stage(const double* table, std::vector<uint8_t>& window, int groups, int bytes_per_output,
                const uint8_t* dsd, int n, double* out)
{
    const int outputs = n / bytes_per_output;
    const int history = groups - 1;
    const int block_outputs = (int(window.size()) - history) / bytes_per_output;
    uint8_t* w = window.data();
    for (int done = 0; done < outputs;) {
        const int count = std::min(block_outputs, outputs - done);
        const int bytes = count * bytes_per_output;
        std::memcpy(w + history, dsd + size_t(done) * size_t(bytes_per_output), size_t(bytes));
        // After the B bytes of output k the newest byte sits at
        // history + (k + 1) B - 1, so the window starts (k + 1) B - 1 in.
        const uint8_t* first = w + bytes_per_output - 1;
        switch (groups) {
        case 10: table_sums<10>(table, first, groups, bytes_per_output, count, out + done); break;
        case 20: table_sums<20>(table, first, groups, bytes_per_output, count, out + done); break;
        case 81: table_sums<81>(table, first, groups, bytes_per_output, count, out + done); break;
        default: table_sums<0>(table, first, groups, bytes_per_output, count, out + done); break;
        }
        std::memmove(w, w + bytes, size_t(history));
        done += count;
    }
    return outputs;
}

typedef int32_t v4si __attribute__((vector_size(16)));
typedef double v4d_out __attribute__((vector_size(32), aligned(8)));

// Four neighbouring outputs' integer sums: one vector load per window byte
// (see make_quad_table), Span = groups + 3 bytes. Four running sums rather
// than one keep the additions from waiting on each other; integer sums are
// exact in any order.
template <int Span, size_t... j>
inline __attribute__((always_inline)) v4si quad_sum(const int32_t* quads, const uint8_t* w, std::index_sequence<j...>)
{
    v4si s[4] = {};
    ((s[j % 4] += *reinterpret_cast<const v4si*>(quads + j * quad_row_words + w[j] * 4)), ...);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// The quad table's first stage (B = 1) over one call; see first_stage for
// the window buffer. Each output is its window's exact integer sum times
// the scale, rounded once.
template <int Groups>
int first_stage_quads(const int32_t* quads, double scale, std::vector<uint8_t>& window, const uint8_t* dsd, int n,
                      double* out)
{
    constexpr int history = Groups - 1;
    const int block_outputs = int(window.size()) - history;
    uint8_t* w = window.data();
    for (int done = 0; done < n;) {
        const int count = std::min(block_outputs, n - done);
        std::memcpy(w + history, dsd + done, size_t(count));
        double* y = out + done;
        int k = 0;
        for (; k + 4 <= count; k += 4) {
            const v4si sum = quad_sum<Groups + 3>(quads, w + k, std::make_index_sequence<Groups + 3>());
            const v4d_out x = __builtin_convertvector(sum, v4d_out) * scale;
            std::memcpy(y + k, &x, sizeof x);
        }
        for (; k < count; ++k) {  // lane 0 of bytes j = g holds T[g]
            int32_t sum = 0;
            for (int g = 0; g < Groups; ++g)
                sum += quads[size_t(g) * quad_row_words + size_t(w[k + g]) * 4];
            y[k] = double(sum) * scale;
        }
        std::memmove(w, w + count, size_t(history));
        done += count;
    }
    return n;
}

// x[2m] to even[m] and x[2m+1] to odd[m], m < count: the two phases of a
// decimating stage's input.
void split_phases(const double* x, int count, double* even, double* odd)
{
    int m = 0;
#if defined(__SSE2__)
    for (; m + 2 <= count; m += 2) {
        const __m128d a = _mm_loadu_pd(x + 2 * m), b = _mm_loadu_pd(x + 2 * m + 2);
        _mm_storeu_pd(even + m, _mm_unpacklo_pd(a, b));
        _mm_storeu_pd(odd + m, _mm_unpackhi_pd(a, b));
    }
#endif
    for (; m < count; ++m) {
        even[m] = x[2 * m];
        odd[m] = x[2 * m + 1];
    }
}

// The inverse: an interpolating stage's two output phases, side by side.
void join_phases(const double* even, const double* odd, int count, double* y)
{
    int m = 0;
#if defined(__SSE2__)
    for (; m + 2 <= count; m += 2) {
        const __m128d a = _mm_loadu_pd(even + m), b = _mm_loadu_pd(odd + m);
        _mm_storeu_pd(y + 2 * m, _mm_unpacklo_pd(a, b));
        _mm_storeu_pd(y + 2 * m + 2, _mm_unpackhi_pd(a, b));
    }
#endif
    for (; m < count; ++m) {
        y[2 * m] = even[m];
        y[2 * m + 1] = odd[m];
    }
}

}  // namespace

bool dsdpcm_use_avx2(bool wanted)
{
    const bool avx2 = wanted && cpu_has_avx2();
    halfband_kernel = avx2 ? halfband_avx2 : halfband_baseline;
    return avx2;
}

namespace {

struct halfband_design {
    const double* h;
    int taps;
    std::unique_ptr<double[]> dsdpcm_filter_ctx_t::*coefs;
    bool up;
};

halfband_design design_of(halfband kind)
{
    switch (kind) {
    case halfband::hb39: return {dsd_filters::hb39, 39, &dsdpcm_filter_ctx_t::hb39_coefs, false};
    case halfband::hb151_high: return {dsd_filters::hb151_high, 151, &dsdpcm_filter_ctx_t::hb151_high_coefs, false};
    case halfband::up151: return {dsd_filters::hb151, 151, &dsdpcm_filter_ctx_t::hb151_up_coefs, true};
    case halfband::up39: return {dsd_filters::hb39, 39, &dsdpcm_filter_ctx_t::hb39_up_coefs, true};
    case halfband::hb151: break;
    }
    return {dsd_filters::hb151, 151, &dsdpcm_filter_ctx_t::hb151_coefs, false};
}

}  // namespace

void dsdpcm_halfband_stage_t::init(dsdpcm_filter_ctx_t* ctx, halfband kind, int max_input)
{
    const halfband_design d = design_of(kind);
    auto& slot = ctx->*d.coefs;
    if (!slot)
        slot = d.up ? make_interpolator_coefs(d.h, d.taps) : make_halfband_coefs(d.h, d.taps);
    coefs = slot.get();
    length = d.taps;
    order = d.taps - 1;
    decimation = d.up ? -2 : 2;
    const int even = (d.taps + 1) / 2;
    const int delay = (d.taps + 1) / 4 - 1;
    block = std::max(d.up ? max_input : max_input / 2, 1);
    ev.assign(size_t(even - 1 + block), 0.0);
    // Interpolating, the delayed input is read from ev (see interpolate).
    od.assign(d.up ? 0 : size_t(delay + block), 0.0);
    even_out.assign(d.up ? size_t(block) : 0, 0.0);
}

int dsdpcm_halfband_stage_t::run(const double* in, int n, double* out)
{
    return decimation > 0 ? decimate(in, n, out) : interpolate(in, n, out);
}

int dsdpcm_halfband_stage_t::decimate(const double* in, int n, double* out)
{
    const int even = (length + 1) / 2;
    const int delay = (length + 1) / 4 - 1;
    const int outputs = n / 2;
    double* e = ev.data();
    double* o = od.data();
    for (int done = 0; done < outputs;) {
        const int count = std::min(block, outputs - done);
        split_phases(in + 2 * size_t(done), count, o + delay, e + even - 1);
        halfband_kernel.load(std::memory_order_relaxed)(coefs, even, coefs[even], e, o, count, out + done);
        std::memmove(e, e + count, size_t(even - 1) * sizeof(double));
        std::memmove(o, o + count, size_t(delay) * sizeof(double));
        done += count;
    }
    return outputs;
}

// Zero-stuffed input x[0], 0, x[1], 0, ... through the filter times 2:
//   y[2m]   = 2 sum_j h[2j] x[m-j]        (the even taps, as decimating)
//   y[2m+1] = 2 h[centre] x[m-D] = x[m-D], D = (L+1)/4 - 1,
// the centre tap being 1/2 and every other odd tap zero; the even taps are
// held normalised to sum to 1 (make_interpolator_coefs), the 2 included.
int dsdpcm_halfband_stage_t::interpolate(const double* in, int n, double* out)
{
    const int even = (length + 1) / 2;
    const int delay = (length + 1) / 4 - 1;
    double* e = ev.data();
    // x[m-D] lies in the even phase's own history (D < E - 1): the delayed
    // input is read there rather than kept a second time.
    const double* delayed = e + (even - 1 - delay);
    double* sums = even_out.data();
    for (int done = 0; done < n;) {
        const int count = std::min(block, n - done);
        std::memcpy(e + even - 1, in + done, size_t(count) * sizeof(double));
        halfband_kernel.load(std::memory_order_relaxed)(coefs, even, 0.0, e, delayed, count, sums);
        join_phases(sums, delayed, count, out + 2 * size_t(done));
        std::memmove(e, e + count, size_t(even - 1) * sizeof(double));
        done += count;
    }
    return 2 * n;
}

void DSDPCMConverter::init_first_stage(const int32_t* quad_table, double scale, int taps)
{
    init_first_stage(nullptr, taps, 1);
    quads = quad_table;
    quad_scale = scale;
}

void DSDPCMConverter::init_first_stage(const double* byte_table, int taps, int bytes_per_out)
{
    table = byte_table;
    quads = nullptr;
    order = taps - 1;
    groups = (taps + 7) / 8;
    bytes_per_output = bytes_per_out;
}

void DSDPCMConverter::init_cascade(dsdpcm_filter_ctx_t* ctx, int frame_bytes, dsdpcm_halfband_stage_t* stages,
                                   const halfband* kinds, int count)
{
    // Blocks of up to 4096 bytes (a whole number of outputs) keep the window
    // buffer in the first-level cache; a longer call takes several.
    const int block = std::max(std::min(frame_bytes, 4096) / bytes_per_output, 1) * bytes_per_output;
    window.assign(size_t(groups - 1 + block), dsd_silence_byte);
    const int first_outputs = frame_bytes / bytes_per_output;
    // Stage k's output goes to buffer k % 2 unless it is the last stage.
    size_t sizes[2] = {0, 0};
    // Group delay of a linear-phase FIR is order / 2 input samples; each
    // decimation by 2 halves what came before, each interpolation doubles it.
    double d = order * 0.5 * 0.125 / bytes_per_output;
    int stage_input = first_outputs;
    unit_bytes = bytes_per_output;
    if (count > 0)
        sizes[0] = size_t(first_outputs);
    for (int k = 0; k < count; ++k) {
        stages[k].init(ctx, kinds[k], stage_input);
        const bool up = stages[k].decimation < 0;
        unit_bytes *= up ? 1 : 2;
        d = up ? d * 2 + stages[k].order * 0.5 : d / 2 + stages[k].order * 0.5 / 2;
        stage_input = up ? stage_input * 2 : stage_input / 2;
        if (k + 1 < count)
            sizes[(k + 1) % 2] = std::max(sizes[(k + 1) % 2], size_t(stage_input));
    }
    stage_buf_a.assign(sizes[0], 0.0);
    stage_buf_b.assign(sizes[1], 0.0);
    delay = float(d);
}

int DSDPCMConverter::run_first_stage(const uint8_t* dsd, int n, double* out)
{
    if (quads)
        return first_stage_quads<10>(quads, quad_scale, window, dsd, n, out);
    return first_stage(table, window, groups, bytes_per_output, dsd, n, out);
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

void DSDPCMConverterMultistage::init_structure(dsdpcm_filter_ctx_t* ctx, int)
{
    if (!ctx->fir80_quads)
        ctx->fir80_quads = make_quad_table(dsd_filters::fir80, 80);
    init_first_stage(ctx->fir80_quads.get(), ctx->gain * dsd_filters::scale28, 80);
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
