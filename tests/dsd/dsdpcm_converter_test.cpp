// The DSD-to-PCM converters against a bit-level model of their filter
// cascades.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <typeinfo>
#include <vector>

#include "dsd/dsd_filters.hpp"
#include "dsd/dsdpcm_converter.hpp"
#include "support/sigma_delta_test_signal.hpp"

namespace {

using bytes = std::vector<uint8_t>;
using samples = std::vector<double>;

// Each row describes one concrete converter. It records whether it uses the 641-tap direct first
// stage or the 80-tap multistage one, and the factory and type to compare with
// make_dsdpcm_converter. It also gives how many input bytes feed one first-stage output, the delay
// expected after init, and the half-band stages the reference runs after the first stage.
struct leaf_case {
    const char* name;
    bool direct;
    int ratio;
    std::unique_ptr<DSDPCMConverter> (*create)();
    const std::type_info& type;
    // This is 1 for every multistage leaf, so its first stage decimates by 8. For direct leaves it
    // is ratio / 8 up to x32, 4 at x64 and 8 from x128, with half-bands making up the rest of the
    // ratio. For example, x512 is 8 bytes (64 bits), then hb39, hb39 and hb151 for 64 × 8.
    int bytes_per_output;
    // The expected value is in output samples. For Direct x64: the 641-tap filter's 640 / 2 = 320
    // bits are 10 four-byte outputs. Adding hb151's 75 gives 85, and halving gives 42.5.
    double delay;
    int stages;
    halfband halfbands[6];  // the first `stages`, in cascade order
};

// This gives the table a plain function pointer per class, so each test can build as many fresh
// converters as it needs.
template <class T>
std::unique_ptr<DSDPCMConverter> create()
{
    return std::make_unique<T>();
}

// The macro stringises the class for the trace name and fills halfbands from the trailing
// arguments in cascade order. Slots past `stages` are value-initialised and never read.
#define LEAF(cls, direct, ratio, b, delay, stages, ...) \
    {#cls, direct, ratio, create<cls>, typeid(cls), b, delay, stages, {__VA_ARGS__}}
// The LeftoverBytes test picks rows by index (leaves[8] is Direct x16, leaves[2] is Multistage
// x32), so reordering this table changes what that test checks.
const leaf_case leaves[] = {
    LEAF(DSDPCMConverterMultistage_x8, false, 8, 1, 342.9375, 4, hb39, hb151_high, up151, up39),
    LEAF(DSDPCMConverterMultistage_x16, false, 16, 1, 161.96875, 3, hb39, hb151_high, up151),
    LEAF(DSDPCMConverterMultistage_x32, false, 32, 1, 43.484375, 2, hb39, hb151_high),
    LEAF(DSDPCMConverterMultistage_x64, false, 64, 1, 45.2421875, 3, hb39, hb39, hb151),
    LEAF(DSDPCMConverterMultistage_x128, false, 128, 1, 46.12109375, 4, hb39, hb39, hb39, hb151),
    LEAF(DSDPCMConverterMultistage_x256, false, 256, 1, 46.560546875, 5, hb39, hb39, hb39, hb39, hb151),
    LEAF(DSDPCMConverterMultistage_x512, false, 512, 1, 46.7802734375, 6, hb39, hb39, hb39, hb39, hb39, hb151),
    LEAF(DSDPCMConverterDirect_x8, true, 8, 1, 40, 0),
    LEAF(DSDPCMConverterDirect_x16, true, 16, 2, 20, 0),
    LEAF(DSDPCMConverterDirect_x32, true, 32, 4, 10, 0),
    LEAF(DSDPCMConverterDirect_x64, true, 64, 4, 42.5, 1, hb151),
    LEAF(DSDPCMConverterDirect_x128, true, 128, 8, 40, 1, hb151),
    LEAF(DSDPCMConverterDirect_x256, true, 256, 8, 43.5, 2, hb39, hb151),
    LEAF(DSDPCMConverterDirect_x512, true, 512, 8, 45.25, 3, hb39, hb39, hb151),
};
#undef LEAF

// ---- Reference model: the filters applied bit by bit, straight from their definition.

struct fir_ref {
    const double* h;
    int taps;
    // This is the factor applied to the raw tap sum to bring the stage to its intended gain.
    double scale;
};

// Direct leaves take the 641-tap table with scale31, and multistage leaves take the 80-tap table
// with scale28.
fir_ref first_stage_of(const leaf_case& c)
{
    if (c.direct)
        return {dsd_filters::fir641, 641, dsd_filters::scale31};
    return {dsd_filters::fir80, 80, dsd_filters::scale28};
}

// Output k is taken after bytes [kB, kB+B) have arrived; h[0] meets the first
// bit of the newest byte's last covered bit (for 641 taps, its bit 7). Before
// the stream the converter holds DSD silence (0x69).
samples first_stage_ref(const bytes& in, fir_ref f, int b, double gain)
{
    // This is the number of whole bytes the filter spans, rounded up: 80 taps give 10 and 641 give
    // 81. Prepending that many silence bytes keeps every bit index t0 - i at zero or above, even
    // for output 0.
    const int groups = (f.taps + 7) / 8;
    bytes s(size_t(groups), 0x69);
    s.insert(s.end(), in.begin(), in.end());
    // Bits are read MSB first within a byte, and a 1 bit counts as +1.0 and a 0 bit as -1.0.
    auto bit = [&](long t) { return (s[size_t(t / 8)] >> (7 - t % 8)) & 1 ? 1.0 : -1.0; };
    samples out;
    // Only complete groups of b bytes give an output, so a tail shorter than b produces nothing.
    // This matches a converter that drops leftovers.
    for (size_t k = 0; (k + 1) * size_t(b) <= in.size(); ++k) {
        const long newest = long(groups + (k + 1) * size_t(b) - 1);
        // The offset is taps - 1 - 8 × (groups - 1). For 80 taps it is 7, so h[0] meets the newest
        // byte's last bit in stream order. For 641 taps it is 0, so h[0] meets the newest byte's
        // first bit and its other seven bits reach no coefficient yet.
        const long t0 = 8 * newest + (f.taps - 1 - 8 * (groups - 1));
        double y = 0;
        for (int i = 0; i < f.taps; ++i)
            y += f.h[i] * bit(t0 - i);
        // Scale and gain are applied once to the finished sum, not per tap.
        out.push_back(y * f.scale * gain);
    }
    return out;
}

// Plain tap sum. Times the stage's scale it gives that stage's DC gain, which the constant-stream
// test multiplies along the cascade.
double sum_of(const double* h, int taps)
{
    double s = 0;
    for (int k = 0; k < taps; ++k)
        s += h[k];
    return s;
}

struct halfband_filter {
    const double* h;
    int taps;
};

// The up kinds double the rate, and every other kind halves it.
bool interpolates(halfband kind)
{
    return kind == up151 || kind == up39;
}

// up39 reuses the hb39 table and hb151_high has its own. Everything else, up151 included, falls
// through to hb151.
halfband_filter filter_of(halfband kind)
{
    return kind == hb39 || kind == up39 ? halfband_filter{dsd_filters::hb39, 39}
           : kind == hb151_high ? halfband_filter{dsd_filters::hb151_high, 151}
                                : halfband_filter{dsd_filters::hb151, 151};
}

samples halfband_ref(const samples& x, halfband kind)
{
    const auto [h, taps] = filter_of(kind);
    samples out;
    // Output m is aligned with input 2m + 1, so an odd final input gives nothing. For example, 7
    // inputs give outputs for m = 0, 1 and 2, and the seventh is dropped.
    for (size_t m = 0; 2 * m + 1 < x.size(); ++m) {
        double y = 0;
        for (int k = 0; k < taps; ++k) {
            const long i = long(2 * m + 1) - k;
            // Unlike the first stage, which is padded with DSD silence, a half-band sees zeros
            // before its input begins.
            if (i >= 0)
                y += h[k] * x[size_t(i)];
        }
        out.push_back(y * dsd_filters::scale31);
    }
    return out;
}

// Interpolation by 2: x zero-stuffed (x[0], 0, x[1], 0, ...) through the
// half-band filter times 2, except that the even taps are taken as summing
// to exactly 1/2 so that both output phases pass a constant alike.
samples interpolate_ref(const samples& x, halfband kind)
{
    const auto [h, taps] = filter_of(kind);
    // Sum of the even taps only. It is used to rescale them so that they total exactly 1/2.
    double even_sum = 0;
    for (int k = 0; k < taps; k += 2)
        even_sum += h[k];
    samples out;
    // Each input yields two outputs, so the result is exactly twice as long.
    for (size_t n = 0; n < 2 * x.size(); ++n) {
        double y = 0;
        for (int k = 0; k < taps; ++k) {
            const long i = long(n) - k;
            // Only even i hits a real sample of the zero-stuffed input. An even n therefore meets
            // only even taps and an odd n only odd taps, so each output phase is its own
            // sub-filter.
            if (i >= 0 && i % 2 == 0)
                y += (k % 2 == 0 ? h[k] / (2 * even_sum) : h[k] * dsd_filters::scale31) * x[size_t(i / 2)];
        }
        // The factor 2 restores the level lost to zero-stuffing. The even phase passes DC at 2 ×
        // 1/2 = 1, which the constant-stream test relies on.
        out.push_back(2 * y);
    }
    return out;
}

// The first stage runs at bytes_per_output, then each half-band runs in cascade order, each on the
// previous stage's output.
samples reference(const leaf_case& c, const bytes& in, double gain = 1.0)
{
    samples x = first_stage_ref(in, first_stage_of(c), c.bytes_per_output, gain);
    for (int i = 0; i < c.stages; ++i)
        x = interpolates(c.halfbands[i]) ? interpolate_ref(x, c.halfbands[i]) : halfband_ref(x, c.halfbands[i]);
    return x;
}

samples run(DSDPCMConverter& conv, const bytes& in, size_t from, size_t n)
{
    // At the lowest ratio, 8, one byte gives at most one output, so n × 8 + 8 leaves ample room.
    // The buffer is then cut to the count that convert returns.
    samples out(n * 8 + 8);
    const int got = conv.convert(in.data() + from, out.data(), int(n));
    out.resize(size_t(got));
    return out;
}

bytes test_stream(size_t n)
{
    // A 997 Hz tone at half scale, modulated at the DSD64 rate. Seed 7 makes the replaced bytes
    // identical on every run.
    bytes s = sigma_delta_tone(2822400, 997, 0.5, n);
    std::mt19937 rng(7);
    for (size_t i = 0; i < n; i += 13)
        s[i] = uint8_t(rng());  // break the modulator's regularity now and then
    return s;
}

// Each leaf reports its delay after init, and the factory builds that same class for its (direct,
// ratio) pair. Ratios 4 and 1024, and 48 because it is no power of two, give null.
TEST(DsdPcmConverter, EveryLeafHasItsDelayAndIsWhatTheFactoryMakes)
{
    dsdpcm_filter_ctx_t ctx;
    for (const auto& c : leaves) {
        SCOPED_TRACE(c.name);
        auto conv = c.create();
        conv->init(&ctx, 4704);
        EXPECT_EQ(conv->delay, float(c.delay));
        auto made = make_dsdpcm_converter(c.direct, c.ratio);
        ASSERT_TRUE(made);
        EXPECT_EQ(typeid(*made), c.type);
    }
    EXPECT_FALSE(make_dsdpcm_converter(false, 4));
    EXPECT_FALSE(make_dsdpcm_converter(true, 48));
    EXPECT_FALSE(make_dsdpcm_converter(false, 1024));
}

// The whole 8192-byte stream is converted in one call and compared sample by sample with the
// bit-level cascade.
TEST(DsdPcmConverter, EveryLeafMatchesTheBitLevelFilterCascade)
{
    const bytes in = test_stream(8192);
    for (const auto& c : leaves) {
        SCOPED_TRACE(c.name);
        dsdpcm_filter_ctx_t ctx;
        auto conv = c.create();
        conv->init(&ctx, int(in.size()));
        const samples got = run(*conv, in, 0, in.size());
        const samples want = reference(c, in);
        // Output count is input bits over the ratio. For example, 8192 × 8 / 64 = 1024 at x64.
        ASSERT_EQ(got.size(), in.size() * 8 / size_t(c.ratio));
        ASSERT_EQ(got.size(), want.size());
        double worst = 0;
        for (size_t k = 0; k < got.size(); ++k)
            worst = std::max(worst, std::fabs(got[k] - want[k]));
        EXPECT_LT(worst, 1e-12);
    }
}

TEST(DsdPcmConverter, ConstantStreamsSettleAtPlusAndMinusGain)
{
    // The second gain is +4 dB, about 1.585.
    for (const double gain : {1.0, std::pow(10.0, 4.0 / 20.0)}) {
        for (const auto& c : leaves) {
            SCOPED_TRACE(std::string(c.name) + " gain " + std::to_string(gain));
            for (const uint8_t v : {uint8_t(0xff), uint8_t(0x00)}) {
                dsdpcm_filter_ctx_t ctx;
                ctx.gain = gain;
                auto conv = c.create();
                // Sized to give exactly 1024 outputs at this ratio.
                const bytes in(size_t(c.ratio) * 1024 / 8, v);
                conv->init(&ctx, int(in.size()));
                const samples out = run(*conv, in, 0, in.size());
                ASSERT_EQ(out.size(), 1024u);
                // Well past the group delay the output is the product of the
                // tables' DC gains.
                double dc = gain;
                const fir_ref f = first_stage_of(c);
                // Expected level is the gain times the first stage's DC gain.
                dc *= sum_of(f.h, f.taps) * f.scale;
                for (int i = 0; i < c.stages; ++i)  // an interpolator passes DC at exactly 1
                    if (!interpolates(c.halfbands[i]))
                        dc *= sum_of(filter_of(c.halfbands[i]).h, filter_of(c.halfbands[i]).taps) * dsd_filters::scale31;
                // The stage tables' DC gains multiply to within 2e-5 of unity.
                EXPECT_NEAR(dc, gain, 2e-5 * gain);
                const double expected = v ? dc : -dc;
                // Settled once the whole impulse response (about twice the
                // group delay) lies on the constant.
                for (size_t k = std::max<size_t>(200, size_t(2 * c.delay) + 10); k < out.size(); ++k)
                    ASSERT_NEAR(out[k], expected, 1e-12) << "sample " << k;
            }
        }
    }
}

// Each converter starts with 0x69 bytes in its history, so a stream of 0x69 has no start-up step.
// Every output stays below 1e-3 from sample 0.
TEST(DsdPcmConverter, SilenceIsNearZeroFromTheFirstSample)
{
    for (const auto& c : leaves) {
        SCOPED_TRACE(c.name);
        dsdpcm_filter_ctx_t ctx;
        auto conv = c.create();
        // Sized to give 256 outputs at this ratio.
        const bytes in(size_t(c.ratio) * 256 / 8, 0x69);
        conv->init(&ctx, int(in.size()));
        const samples out = run(*conv, in, 0, in.size());
        ASSERT_EQ(out.size(), 256u);
        for (size_t k = 0; k < out.size(); ++k)
            ASSERT_LT(std::fabs(out[k]), 1e-3) << "sample " << k;
    }
}

// Calls of any whole number of the converter's unit: its ratio / 8 bytes,
// and at ratios 8 and 16, whose inner stages decimate by 32 before they
// interpolate, 4 bytes.
TEST(DsdPcmConverter, CallsOfAnySizeGiveTheSameStream)
{
    const bytes in = test_stream(16384);
    // Chunk sizes are counted in units and cycled. The last chunk is clipped to what remains.
    const size_t sizes[] = {1, 3, 2, 17, 64, 5, 128, 9};
    for (const auto& c : leaves) {
        SCOPED_TRACE(c.name);
        dsdpcm_filter_ctx_t ctx;
        auto whole = c.create();
        whole->init(&ctx, int(in.size()));
        const size_t unit = size_t(whole->unit_bytes);
        // Direct converters take ratio / 8 bytes per unit. Multistage ones take max(ratio, 32) /
        // 8, so x8 and x16 take 4 bytes like x32.
        EXPECT_EQ(unit, size_t(c.direct ? c.ratio : std::max(c.ratio, 32)) / 8);
        const samples one_call = run(*whole, in, 0, in.size());

        auto pieces = c.create();
        pieces->init(&ctx, int(in.size()));
        samples chunked;
        // Every chunk is a whole number of units, so no bytes are dropped. The concatenation must
        // then equal the single call exactly, not just closely.
        for (size_t pos = 0, i = 0; pos < in.size(); ++i) {
            const size_t n = std::min(sizes[i % 8] * unit, in.size() - pos);
            const samples part = run(*pieces, in, pos, n);
            chunked.insert(chunked.end(), part.begin(), part.end());
            pos += n;
        }
        EXPECT_EQ(chunked, one_call);

        // A new init restarts from silence.
        pieces->init(&ctx, int(in.size()));
        EXPECT_EQ(run(*pieces, in, 0, in.size()), one_call);
    }
}

// The half-band kernel compiled for AVX2 and for the SSE2 baseline does the
// same arithmetic lane by lane: every leaf gives the same samples on both.
TEST(DsdPcmConverter, Avx2AndBaselineKernelsGiveTheSameSamples)
{
    const bytes in = test_stream(16384);
    auto convert_all = [&](const leaf_case& c) {
        dsdpcm_filter_ctx_t ctx;
        auto conv = c.create();
        conv->init(&ctx, int(in.size()));
        return run(*conv, in, 0, in.size());
    };
    // The return value is taken as whether AVX2 is available. With it off, both runs below use the
    // baseline kernel.
    const bool avx2 = dsdpcm_use_avx2(true);
    for (const auto& c : leaves) {
        SCOPED_TRACE(c.name);
        dsdpcm_use_avx2(true);
        const samples first = convert_all(c);
        dsdpcm_use_avx2(false);
        // Results must be exactly equal, not just within a tolerance.
        EXPECT_EQ(convert_all(c), first);
    }
    // Later tests expect AVX2 use to be requested again.
    dsdpcm_use_avx2(true);
    if (!avx2)
        GTEST_SKIP() << "no AVX2 on this processor: only the baseline kernel ran";
}

TEST(DsdPcmConverter, LeftoverBytesAndSamplesAreDroppedNotCarried)
{
    const bytes in = test_stream(4096);
    {
        // Direct x16 takes 2 bytes per output: byte 4 of a 5-byte call is dropped.
        const leaf_case& c = leaves[8];
        dsdpcm_filter_ctx_t ctx;
        auto conv = c.create();
        conv->init(&ctx, int(in.size()));
        // Five bytes give outputs from bytes 0–3. Byte 4 is discarded, and the next call starts at
        // byte 5 with no carry-over.
        samples got = run(*conv, in, 0, 5);
        ASSERT_EQ(got.size(), 2u);
        const samples rest = run(*conv, in, 5, in.size() - 5);
        got.insert(got.end(), rest.begin(), rest.end());
        bytes without = in;
        without.erase(without.begin() + 4);
        // The reference therefore sees the stream with byte 4 removed.
        const samples want = reference(c, without);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_NEAR(got[k], want[k], 1e-12) << k;
    }
    {
        // Multistage x32: 7 bytes give 7 first-stage samples, 3 from hb39 (the
        // seventh dropped, though its byte stays in the window), 1 from
        // hb151_high (the third dropped).
        const leaf_case& c = leaves[2];
        dsdpcm_filter_ctx_t ctx;
        auto conv = c.create();
        conv->init(&ctx, int(in.size()));
        samples got = run(*conv, in, 0, 7);
        ASSERT_EQ(got.size(), 1u);
        const samples rest = run(*conv, in, 7, in.size() - 7);
        got.insert(got.end(), rest.begin(), rest.end());
        // The reference rebuilds the same drops: first-stage sample 6, then hb39 output 2, before
        // the final stage.
        samples first = first_stage_ref(in, first_stage_of(c), 1, 1.0);
        first.erase(first.begin() + 6);
        samples second = halfband_ref(first, hb39);
        second.erase(second.begin() + 2);
        const samples want = halfband_ref(second, hb151_high);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_NEAR(got[k], want[k], 1e-12) << k;
    }
    dsdpcm_filter_ctx_t ctx;
    auto conv = make_dsdpcm_converter(true, 64);
    conv->init(&ctx, 64);
    samples out(8);
    // Direct x64 needs 4 bytes for one output, so 3 bytes give none.
    EXPECT_EQ(conv->convert(in.data(), out.data(), 3), 0) << "fewer bytes than one first-stage output";
    // A zero-byte call is also accepted and gives nothing.
    EXPECT_EQ(conv->convert(in.data(), out.data(), 0), 0);
}

TEST(DsdPcmConverter, ChannelsShareTablesUntilTheGainChanges)
{
    dsdpcm_filter_ctx_t ctx;
    auto left = make_dsdpcm_converter(false, 64), right = make_dsdpcm_converter(false, 64);
    auto dleft = make_dsdpcm_converter(true, 64), dright = make_dsdpcm_converter(true, 64);
    for (auto* c : {&left, &right, &dleft, &dright})
        (*c)->init(&ctx, 4704);
    // All four converters are initialised from one context. The multistage pair both point at its
    // fir80 table and the direct pair at its direct table.
    ASSERT_NE(ctx.fir80_quads, nullptr);
    const void* fir80 = ctx.fir80_quads.get();
    EXPECT_EQ(left->first_stage_table(), fir80);
    EXPECT_EQ(right->first_stage_table(), fir80);
    EXPECT_EQ(dleft->first_stage_table(), ctx.direct_table.get());
    EXPECT_EQ(dright->first_stage_table(), ctx.direct_table.get());
    // Only x64 converters were made, so the hb151_high table used by x8–x32 is never built.
    EXPECT_EQ(ctx.hb151_high_coefs, nullptr) << "only what a converter needs is built";
    const double* hb39_taps = ctx.hb39_coefs.get();
    const double* hb151_taps = ctx.hb151_coefs.get();

    // What the engine does on a gain change: drop the tables that hold the
    // gain (the direct one), keep the rest (fir80's integer sums are scaled
    // by each converter).
    ctx.free_byte_tables();
    ctx.gain = 2.0;
    for (auto* c : {&left, &right, &dleft, &dright})
        (*c)->init(&ctx, 4704);
    EXPECT_EQ(ctx.fir80_quads.get(), fir80);
    EXPECT_EQ(left->first_stage_table(), fir80);
    EXPECT_EQ(right->first_stage_table(), fir80);
    EXPECT_EQ(dright->first_stage_table(), ctx.direct_table.get());
    EXPECT_EQ(ctx.hb39_coefs.get(), hb39_taps);
    EXPECT_EQ(ctx.hb151_coefs.get(), hb151_taps);
    // 4704 all-ones bytes at x64 give 588 outputs. The last lies well past the delay, so it has
    // settled at the gain of 2.
    const bytes ones(4704, 0xff);
    for (auto* c : {&left, &right, &dleft, &dright}) {
        samples out(588);
        ASSERT_EQ((*c)->convert(ones.data(), out.data(), 4704), 588);
        EXPECT_NEAR(out.back(), 2.0, 2e-5) << "the new table carries the new gain";
    }
}

TEST(DsdPcmConverter, UserFilterOfOddLengthUsesOnlyTheTopBitsOfTheNewestByte)
{
    // The built-in 641-tap filter given as a user filter gives the same samples.
    std::vector<double> user(641);
    for (int k = 0; k < 641; ++k)
        user[size_t(k)] = dsd_filters::fir641[k] * dsd_filters::scale31;
    const bytes in = test_stream(4096);
    dsdpcm_filter_ctx_t builtin_ctx, user_ctx;
    user_ctx.user_fir = user.data();
    user_ctx.user_fir_length = 641;
    auto builtin = make_dsdpcm_converter(true, 8), custom = make_dsdpcm_converter(true, 8);
    builtin->init(&builtin_ctx, 4096);
    custom->init(&user_ctx, 4096);
    // Delay comes from filter length alone, so it matches the built-in.
    EXPECT_EQ(custom->delay, builtin->delay);
    const samples a = run(*builtin, in, 0, in.size()), b = run(*custom, in, 0, in.size());
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        ASSERT_NEAR(a[k], b[k], 1e-12) << k;

    // Output k of a 641-tap filter sees only bit 7 of byte k.
    for (const uint8_t flip : {uint8_t(0x7f), uint8_t(0x80)}) {
        bytes changed = in;
        changed[100] ^= flip;
        // Re-init starts the converter from silence again, so each flipped stream is compared from
        // the same state.
        custom->init(&user_ctx, 4096);
        const samples c = run(*custom, changed, 0, changed.size());
        if (flip == 0x7f)
            EXPECT_EQ(c[100], b[100]) << "low bits of the newest byte meet no coefficient";
        else
            EXPECT_NE(c[100], b[100]) << "bit 7 of the newest byte meets h[0]";
        // By output 101 the window covers all of byte 100, so either flip shows up.
        EXPECT_NE(c[101], b[101]);
    }

    // A user filter of 12 taps: delay uses its order, G = 2 groups.
    std::vector<double> short_fir(12, 1.0 / 12);
    dsdpcm_filter_ctx_t short_ctx;
    short_ctx.user_fir = short_fir.data();
    short_ctx.user_fir_length = 12;
    auto x32 = make_dsdpcm_converter(true, 32);
    x32->init(&short_ctx, 4096);
    EXPECT_EQ(x32->delay, float(11.0 / 16 / 4));
    // 64 bytes give 16 outputs. Twelve taps of 1/12 sum to 1, so all-ones input settles at exactly
    // 1.
    const bytes ones(64, 0xff);
    samples out(16);
    ASSERT_EQ(x32->convert(ones.data(), out.data(), 64), 16);
    EXPECT_NEAR(out.back(), 1.0, 1e-12);
}

}  // namespace
