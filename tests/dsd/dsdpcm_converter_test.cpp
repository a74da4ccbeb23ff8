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

struct leaf_case {
    const char* name;
    bool direct;
    int ratio;
    std::unique_ptr<DSDPCMConverter> (*create)();
    const std::type_info& type;
    int bytes_per_output;
    int halfbands[6];  // tap counts in cascade order, 0-terminated
    double delay;
};

template <class T>
std::unique_ptr<DSDPCMConverter> create()
{
    return std::make_unique<T>();
}

#define LEAF(cls, direct, ratio, b, delay, ...) \
    {#cls, direct, ratio, create<cls>, typeid(cls), b, {__VA_ARGS__}, delay}
const leaf_case leaves[] = {
    LEAF(DSDPCMConverterMultistage_x8, false, 8, 1, 4.9375),
    LEAF(DSDPCMConverterMultistage_x16, false, 16, 1, 39.96875, 151),
    LEAF(DSDPCMConverterMultistage_x32, false, 32, 1, 41.984375, 27, 151),
    LEAF(DSDPCMConverterMultistage_x64, false, 64, 2, 41.9921875, 27, 151),
    LEAF(DSDPCMConverterMultistage_x128, false, 128, 2, 42.99609375, 27, 27, 151),
    LEAF(DSDPCMConverterMultistage_x256, false, 256, 2, 43.498046875, 27, 27, 27, 151),
    LEAF(DSDPCMConverterMultistage_x512, false, 512, 2, 43.7490234375, 27, 27, 27, 27, 151),
    LEAF(DSDPCMConverterDirect_x8, true, 8, 1, 40),
    LEAF(DSDPCMConverterDirect_x16, true, 16, 2, 20),
    LEAF(DSDPCMConverterDirect_x32, true, 32, 4, 10),
    LEAF(DSDPCMConverterDirect_x64, true, 64, 4, 42.5, 151),
    LEAF(DSDPCMConverterDirect_x128, true, 128, 8, 40, 151),
    LEAF(DSDPCMConverterDirect_x256, true, 256, 8, 42, 27, 151),
    LEAF(DSDPCMConverterDirect_x512, true, 512, 8, 43, 27, 27, 151),
};
#undef LEAF

// ---- Reference model: the filters applied bit by bit, straight from their definition.

struct fir_ref {
    const double* h;
    int taps;
    double scale;
};

fir_ref first_stage_of(const leaf_case& c)
{
    if (c.direct)
        return {dsd_filters::fir641, 641, dsd_filters::scale31};
    if (c.bytes_per_output == 1)
        return {dsd_filters::fir80, 80, dsd_filters::scale28};
    return {dsd_filters::fir160, 160, dsd_filters::scale28};
}

// Output k is taken after bytes [kB, kB+B) have arrived; h[0] meets the first
// bit of the newest byte's last covered bit (for 641 taps, its bit 7). Before
// the stream the converter holds DSD silence (0x69).
samples first_stage_ref(const bytes& in, fir_ref f, int b, double gain)
{
    const int groups = (f.taps + 7) / 8;
    bytes s(size_t(groups), 0x69);
    s.insert(s.end(), in.begin(), in.end());
    auto bit = [&](long t) { return (s[size_t(t / 8)] >> (7 - t % 8)) & 1 ? 1.0 : -1.0; };
    samples out;
    for (size_t k = 0; (k + 1) * size_t(b) <= in.size(); ++k) {
        const long newest = long(groups + (k + 1) * size_t(b) - 1);
        const long t0 = 8 * newest + (f.taps - 1 - 8 * (groups - 1));
        double y = 0;
        for (int i = 0; i < f.taps; ++i)
            y += f.h[i] * bit(t0 - i);
        out.push_back(y * f.scale * gain);
    }
    return out;
}

double sum_of(const double* h, int taps)
{
    double s = 0;
    for (int k = 0; k < taps; ++k)
        s += h[k];
    return s;
}

samples halfband_ref(const samples& x, int taps)
{
    const double* h = taps == 27 ? dsd_filters::hb27 : dsd_filters::hb151;
    samples out;
    for (size_t m = 0; 2 * m + 1 < x.size(); ++m) {
        double y = 0;
        for (int k = 0; k < taps; ++k) {
            const long i = long(2 * m + 1) - k;
            if (i >= 0)
                y += h[k] * x[size_t(i)];
        }
        out.push_back(y * dsd_filters::scale31);
    }
    return out;
}

samples reference(const leaf_case& c, const bytes& in, double gain = 1.0)
{
    samples x = first_stage_ref(in, first_stage_of(c), c.bytes_per_output, gain);
    for (int i = 0; c.halfbands[i] != 0; ++i)
        x = halfband_ref(x, c.halfbands[i]);
    return x;
}

samples run(DSDPCMConverter& conv, const bytes& in, size_t from, size_t n)
{
    samples out(n * 8 + 8);
    const int got = conv.convert(in.data() + from, out.data(), int(n));
    out.resize(size_t(got));
    return out;
}

bytes test_stream(size_t n)
{
    bytes s = sigma_delta_tone(2822400, 997, 0.5, n);
    std::mt19937 rng(7);
    for (size_t i = 0; i < n; i += 13)
        s[i] = uint8_t(rng());  // break the modulator's regularity now and then
    return s;
}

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
    for (const double gain : {1.0, std::pow(10.0, 4.0 / 20.0)}) {
        for (const auto& c : leaves) {
            SCOPED_TRACE(std::string(c.name) + " gain " + std::to_string(gain));
            for (const uint8_t v : {uint8_t(0xff), uint8_t(0x00)}) {
                dsdpcm_filter_ctx_t ctx;
                ctx.gain = gain;
                auto conv = c.create();
                const bytes in(size_t(c.ratio) * 1024 / 8, v);
                conv->init(&ctx, int(in.size()));
                const samples out = run(*conv, in, 0, in.size());
                ASSERT_EQ(out.size(), 1024u);
                // Well past the group delay the output is the product of the
                // tables' DC gains (hb27 as given sums to 1 + 3.5e-6).
                double dc = gain;
                const fir_ref f = first_stage_of(c);
                dc *= sum_of(f.h, f.taps) * f.scale;
                for (int i = 0; c.halfbands[i] != 0; ++i)
                    dc *= sum_of(c.halfbands[i] == 27 ? dsd_filters::hb27 : dsd_filters::hb151, c.halfbands[i]) *
                          dsd_filters::scale31;
                EXPECT_NEAR(dc, gain, 2e-5 * gain);
                const double expected = v ? dc : -dc;
                for (size_t k = 200; k < out.size(); ++k)
                    ASSERT_NEAR(out[k], expected, 1e-12) << "sample " << k;
            }
        }
    }
}

TEST(DsdPcmConverter, SilenceIsNearZeroFromTheFirstSample)
{
    for (const auto& c : leaves) {
        SCOPED_TRACE(c.name);
        dsdpcm_filter_ctx_t ctx;
        auto conv = c.create();
        const bytes in(size_t(c.ratio) * 256 / 8, 0x69);
        conv->init(&ctx, int(in.size()));
        const samples out = run(*conv, in, 0, in.size());
        ASSERT_EQ(out.size(), 256u);
        for (size_t k = 0; k < out.size(); ++k)
            ASSERT_LT(std::fabs(out[k]), 1e-3) << "sample " << k;
    }
}

TEST(DsdPcmConverter, CallsOfAnySizeGiveTheSameStream)
{
    const bytes in = test_stream(16384);
    const size_t sizes[] = {1, 3, 2, 17, 64, 5, 128, 9};
    for (const auto& c : leaves) {
        SCOPED_TRACE(c.name);
        const size_t unit = size_t(c.ratio) / 8;
        dsdpcm_filter_ctx_t ctx;
        auto whole = c.create();
        whole->init(&ctx, int(in.size()));
        const samples one_call = run(*whole, in, 0, in.size());

        auto pieces = c.create();
        pieces->init(&ctx, int(in.size()));
        samples chunked;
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
    const bool avx2 = dsdpcm_use_avx2(true);
    for (const auto& c : leaves) {
        SCOPED_TRACE(c.name);
        dsdpcm_use_avx2(true);
        const samples first = convert_all(c);
        dsdpcm_use_avx2(false);
        EXPECT_EQ(convert_all(c), first);
    }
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
        samples got = run(*conv, in, 0, 5);
        ASSERT_EQ(got.size(), 2u);
        const samples rest = run(*conv, in, 5, in.size() - 5);
        got.insert(got.end(), rest.begin(), rest.end());
        bytes without = in;
        without.erase(without.begin() + 4);
        const samples want = reference(c, without);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_NEAR(got[k], want[k], 1e-12) << k;
    }
    {
        // Multistage x16: 3 bytes give 3 first-stage samples, one half-band
        // output; the third sample is dropped, though its byte stays in the window.
        const leaf_case& c = leaves[1];
        dsdpcm_filter_ctx_t ctx;
        auto conv = c.create();
        conv->init(&ctx, int(in.size()));
        samples got = run(*conv, in, 0, 3);
        ASSERT_EQ(got.size(), 1u);
        const samples rest = run(*conv, in, 3, in.size() - 3);
        got.insert(got.end(), rest.begin(), rest.end());
        samples first = first_stage_ref(in, first_stage_of(c), 1, 1.0);
        first.erase(first.begin() + 2);
        const samples want = halfband_ref(first, 151);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_NEAR(got[k], want[k], 1e-12) << k;
    }
    dsdpcm_filter_ctx_t ctx;
    auto conv = make_dsdpcm_converter(true, 64);
    conv->init(&ctx, 64);
    samples out(8);
    EXPECT_EQ(conv->convert(in.data(), out.data(), 3), 0) << "fewer bytes than one first-stage output";
    EXPECT_EQ(conv->convert(in.data(), out.data(), 0), 0);
}

TEST(DsdPcmConverter, ChannelsShareTablesUntilTheGainChanges)
{
    dsdpcm_filter_ctx_t ctx;
    auto left = make_dsdpcm_converter(false, 64), right = make_dsdpcm_converter(false, 64);
    auto dleft = make_dsdpcm_converter(true, 64), dright = make_dsdpcm_converter(true, 64);
    for (auto* c : {&left, &right, &dleft, &dright})
        (*c)->init(&ctx, 4704);
    ASSERT_NE(ctx.fir160_table, nullptr);
    EXPECT_EQ(left->first_stage_table(), ctx.fir160_table.get());
    EXPECT_EQ(right->first_stage_table(), ctx.fir160_table.get());
    EXPECT_EQ(dleft->first_stage_table(), ctx.direct_table.get());
    EXPECT_EQ(dright->first_stage_table(), ctx.direct_table.get());
    EXPECT_EQ(ctx.fir80_table, nullptr) << "only what a converter needs is built";
    const double* hb27 = ctx.hb27_coefs.get();
    const double* hb151 = ctx.hb151_coefs.get();

    // What the engine does on a gain change: drop the byte tables, keep the rest.
    ctx.free_byte_tables();
    ctx.gain = 2.0;
    for (auto* c : {&left, &right, &dleft, &dright})
        (*c)->init(&ctx, 4704);
    EXPECT_EQ(left->first_stage_table(), ctx.fir160_table.get());
    EXPECT_EQ(right->first_stage_table(), ctx.fir160_table.get());
    EXPECT_EQ(dright->first_stage_table(), ctx.direct_table.get());
    EXPECT_EQ(ctx.hb27_coefs.get(), hb27);
    EXPECT_EQ(ctx.hb151_coefs.get(), hb151);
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
    EXPECT_EQ(custom->delay, builtin->delay);
    const samples a = run(*builtin, in, 0, in.size()), b = run(*custom, in, 0, in.size());
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        ASSERT_NEAR(a[k], b[k], 1e-12) << k;

    // Output k of a 641-tap filter sees only bit 7 of byte k.
    for (const uint8_t flip : {uint8_t(0x7f), uint8_t(0x80)}) {
        bytes changed = in;
        changed[100] ^= flip;
        custom->init(&user_ctx, 4096);
        const samples c = run(*custom, changed, 0, changed.size());
        if (flip == 0x7f)
            EXPECT_EQ(c[100], b[100]) << "low bits of the newest byte meet no coefficient";
        else
            EXPECT_NE(c[100], b[100]) << "bit 7 of the newest byte meets h[0]";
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
    const bytes ones(64, 0xff);
    samples out(16);
    ASSERT_EQ(x32->convert(ones.data(), out.data(), 64), 16);
    EXPECT_NEAR(out.back(), 1.0, 1e-12);
}

}  // namespace
