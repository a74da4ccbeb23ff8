// The DSD-to-PCM engine: channels, workers, gain, re-initialisation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsd/dsd_filters.hpp"
#include "dsd/dsdpcm_converter.hpp"
#include "dsd/dsdpcm_engine.hpp"
#include "dsd/pcm_word.hpp"
#include "support/sigma_delta_test_signal.hpp"

namespace {

using bytes = std::vector<uint8_t>;
// The DSD64 bit rate.
constexpr int dsd64 = 2822400;
// 2822400 bits / 8 / 75 = 4704 bytes.
constexpr int frame = 4704;  // one channel of a DSD64 frame at 75 frames per second

// What one channel should give: a lone converter from DSD silence, its
// samples rounded to 32-bit words.
struct channel_model {
    // Each model has its own context, so it shares no tables with the engine under test.
    dsdpcm_filter_ctx_t ctx;
    std::unique_ptr<DSDPCMConverter> conv;
    channel_model(bool direct, int ratio, double gain_db = 0)
    {
        // Decibels become a linear factor; for example, 6 dB gives about 1.995.
        ctx.gain = std::pow(10.0, gain_db / 20);
        conv = make_dsdpcm_converter(direct, ratio);
        conv->init(&ctx, frame);
    }
    std::vector<int32_t> feed(const bytes& in)
    {
        // At ratios of 8 and up, one byte gives at most one output, so in.size() doubles always
        // suffice.
        std::vector<double> out(in.size());
        out.resize(size_t(conv->convert(in.data(), out.data(), int(in.size()))));
        std::vector<int32_t> words;
        for (const double x : out)
            words.push_back(pcm_word(x));
        return words;
    }
};

// Left is 1000 Hz at 0.5 and right is 3000 Hz at 0.25, each cut into 4704-byte frames.
struct stereo_stream {
    std::vector<bytes> left, right;  // per frame
    explicit stereo_stream(int frames)
    {
        const bytes l = sigma_delta_tone(dsd64, 1000, 0.5, size_t(frame) * size_t(frames));
        const bytes r = sigma_delta_tone(dsd64, 3000, 0.25, size_t(frame) * size_t(frames));
        for (int f = 0; f < frames; ++f) {
            left.emplace_back(l.begin() + f * frame, l.begin() + (f + 1) * frame);
            right.emplace_back(r.begin() + f * frame, r.begin() + (f + 1) * frame);
        }
    }
    bytes interleaved(int f) const { return interleave_bytes({left[size_t(f)], right[size_t(f)]}); }
};

std::vector<int32_t> channel_of(const std::vector<int32_t>& pcm, int c, int channels)
{
    std::vector<int32_t> out;
    // Picks every channels-th word starting at word c, undoing the engine's channel interleaving.
    for (size_t k = size_t(c); k < pcm.size(); k += size_t(channels))
        out.push_back(pcm[k]);
    return out;
}

std::vector<int32_t> engine_convert(dsdpcm_engine_t& e, const bytes& in, int* count)
{
    // The engine may return a negative count. Resizing clamps it to zero so the caller gets an
    // empty vector.
    std::vector<int32_t> pcm(in.size() * 2);
    *count = e.convert(in.data(), int(in.size()), pcm.data());
    pcm.resize(size_t(std::max(*count, 0)));
    return pcm;
}

TEST(DsdPcmEngine, StereoDsd64FramesGiveTheConvertersOutputFromSilence)
{
    for (const int type : {DSDPCM_MULTISTAGE, DSDPCM_DIRECT}) {
        SCOPED_TRACE(type);
        const stereo_stream s(4);
        dsdpcm_engine_t engine;
        // Before init, the engine reports zero delay.
        EXPECT_EQ(engine.get_delay(), 0.0f);
        // Output 44100 from DSD64 is ratio 64. The last argument is off here; the keep test sets
        // it.
        ASSERT_EQ(engine.init(2, 75, dsd64, 44100, type, true, nullptr, 0, false), 0);
        // These are the Multistage x64 and Direct x64 leaf delays.
        EXPECT_EQ(engine.get_delay(), type == DSDPCM_MULTISTAGE ? 45.2421875f : 42.5f);

        // type != 0 picks the direct converter. Multistage is passed as literal 0 in later tests.
        channel_model left(type != 0, 64), right(type != 0, 64);
        for (int f = 0; f < 4; ++f) {
            int count = 0;
            const auto pcm = engine_convert(engine, s.interleaved(f), &count);
            // Two channels × 588 samples (4704 × 8 / 64).
            ASSERT_EQ(count, 1176) << "frame " << f;
            EXPECT_EQ(channel_of(pcm, 0, 2), left.feed(s.left[size_t(f)])) << "frame " << f;
            EXPECT_EQ(channel_of(pcm, 1, 2), right.feed(s.right[size_t(f)])) << "frame " << f;
        }
        // The flush drains the filters with DSD silence.
        int count = 0;
        std::vector<int32_t> pcm(4704);
        // A null call flushes. Each channel gives the samples that one more frame of DSD silence
        // would.
        count = engine.convert(nullptr, 0, pcm.data());
        ASSERT_EQ(count, 1176);
        pcm.resize(1176);
        const bytes silence(frame, dsd_silence_byte);
        EXPECT_EQ(channel_of(pcm, 0, 2), left.feed(silence));
        EXPECT_EQ(channel_of(pcm, 1, 2), right.feed(silence));
    }
}

TEST(DsdPcmEngine, KeepIfSameKeepsTheStreamOtherwiseRebuildsFromSilence)
{
    const stereo_stream s(3);
    dsdpcm_engine_t engine;
    ASSERT_EQ(engine.init(2, 75, dsd64, 44100, 0, true, nullptr, 0, false), 0);
    channel_model left(false, 64);
    int count = 0;
    EXPECT_EQ(channel_of(engine_convert(engine, s.interleaved(0), &count), 0, 2), left.feed(s.left[0]));

    engine.set_gain(6.0f);
    // With the last argument set and nothing else changed, init returns 1 and keeps the running
    // filters. The gain set before it does not take effect.
    EXPECT_EQ(engine.init(2, 75, dsd64, 44100, 0, true, nullptr, 0, true), 1);
    EXPECT_EQ(channel_of(engine_convert(engine, s.interleaved(1), &count), 0, 2), left.feed(s.left[1]))
        << "the stream goes on, without the new gain";

    // Without keeping, the filters are rebuilt from silence and pick up the 6 dB gain.
    ASSERT_EQ(engine.init(2, 75, dsd64, 44100, 0, true, nullptr, 0, false), 0);
    channel_model fresh(false, 64, 6.0);
    const auto pcm = engine_convert(engine, s.interleaved(2), &count);
    ASSERT_EQ(count, 1176);
    EXPECT_EQ(channel_of(pcm, 0, 2), fresh.feed(s.left[2])) << "fresh filters from silence, new gain";

    // 88200 Hz is ratio 32, so this init rebuilds, and the delay becomes that of Multistage x32.
    EXPECT_EQ(engine.init(2, 75, dsd64, 88200, 0, true, nullptr, 0, true), 0) << "a different rate is not kept";
    EXPECT_EQ(engine.get_delay(), 43.484375f);
    // After release, convert yields nothing.
    EXPECT_EQ(engine.release(), 0);
    EXPECT_EQ(engine.convert(s.interleaved(0).data(), 2 * frame, std::vector<int32_t>(4 * frame).data()), 0);
    EXPECT_EQ(engine.init(2, 75, dsd64, 88200, 0, true, nullptr, 0, true), 0)
        << "released: there is nothing left to keep";
    // Two channels × 1176 samples: 9408 bytes per channel at ratio 32.
    EXPECT_EQ(engine_convert(engine, s.interleaved(0), &count).size(), 2352u);
}

// Constant streams settle at +-gain from a start near zero (the filters
// begin in DSD silence); past full scale the words saturate, never wrap.
TEST(DsdPcmEngine, GainReachesTheOutputAndSaturatesCleanly)
{
    const struct {
        float db;
        uint8_t byte;
        double settled;  // in full-scale units
    } cases[] = {{-6.0f, 0xff, 0.501187}, {-6.0f, 0x00, -0.501187}, {0.0f, 0x00, -1.0}, {4.0f, 0xff, 1.0},
                 {4.0f, 0x00, -1.0}, {10.0f, 0xff, 1.0}};
    dsdpcm_engine_t engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.db) + " dB, byte " + std::to_string(c.byte));
        engine.set_gain(c.db);
        // Type 1 is the direct converter.
        ASSERT_EQ(engine.init(2, 75, dsd64, 44100, 1, true, nullptr, 0, false), 0);
        int count = 0;
        const auto pcm = engine_convert(engine, bytes(2 * frame, c.byte), &count);
        ASSERT_EQ(count, 1176);
        // Words are read as fractions of 2^31.
        EXPECT_NEAR(pcm.back() / 2147483648.0, c.settled, 1e-4);
        EXPECT_LT(std::abs(pcm[0] / 2147483648.0), 0.01) << "from silence";
        // Even indices are the left channel. Within a constant stream, no step may move against
        // the settling direction by more than 2^28 (an eighth of full scale), which a wrap past
        // full scale would do.
        for (size_t k = 2; k < pcm.size(); k += 2)
            ASSERT_GE(c.byte ? int64_t(pcm[k]) - pcm[k - 2] : int64_t(pcm[k - 2]) - pcm[k], -int64_t(1) << 28)
                << "no wrap or swing the other way at " << k;
    }
}

TEST(DsdPcmEngine, UserFilterNeedsCoefficients)
{
    std::vector<double> fir(641);
    for (int k = 0; k < 641; ++k)
        fir[size_t(k)] = dsd_filters::fir641[k] * dsd_filters::scale31;
    const stereo_stream s(1);
    dsdpcm_engine_t builtin, user;
    ASSERT_EQ(builtin.init(2, 75, dsd64, 44100, DSDPCM_DIRECT, false, nullptr, 0, false), 0);
    ASSERT_EQ(user.init(2, 75, dsd64, 44100, DSDPCM_MULTISTAGE, false, nullptr, 0, false), 0);
    // A null coefficient pointer or a zero length is refused with -2.
    EXPECT_EQ(user.init(2, 75, dsd64, 176400, DSDPCM_DIRECT_USER, false, nullptr, 641, false), -2);
    EXPECT_EQ(user.init(2, 75, dsd64, 176400, DSDPCM_DIRECT_USER, false, fir.data(), 0, false), -2);
    // The refused inits leave the earlier multistage setup, with the x64 delay, in place.
    EXPECT_EQ(user.get_delay(), 45.2421875f) << "a refused init changes nothing";
    ASSERT_EQ(user.init(2, 75, dsd64, 44100, DSDPCM_DIRECT_USER, false, fir.data(), 641, false), 0);
    int a = 0, b = 0;
    const auto x = engine_convert(builtin, s.interleaved(0), &a), y = engine_convert(user, s.interleaved(0), &b);
    ASSERT_EQ(a, 1176);
    ASSERT_EQ(b, 1176);
    for (size_t k = 0; k < x.size(); ++k)
        ASSERT_NEAR(x[k], y[k], 2) << k;
    // 2822400 / 48000 is 58.8, which no converter serves.
    EXPECT_LT(user.init(2, 75, dsd64, 48000, DSDPCM_MULTISTAGE, false, nullptr, 0, false), 0)
        << "no converter for a ratio that is not a power of two";
}

TEST(DsdPcmEngine, OddByteCountsAndCallsLongerThanAFrame)
{
    const bytes a = sigma_delta_tone(dsd64, 1000, 0.5, 2 * frame);
    const bytes b = sigma_delta_tone(dsd64, 2000, 0.5, 2 * frame);
    const bytes c = sigma_delta_tone(dsd64, 3000, 0.5, 2 * frame);
    const bytes three = interleave_bytes({a, b, c});
    for (const int channels : {2, 3}) {
        // n not a multiple of the channels: each channel gets n / channels
        // bytes, here an odd count (stereo splits 16 frames at a time and
        // stores two, so its tails are taken too).
        SCOPED_TRACE(channels);
        const bytes frames = channels == 3 ? three : interleave_bytes({a, b});
        dsdpcm_engine_t engine;
        ASSERT_EQ(engine.init(channels, 75, dsd64, 44100, 0, false, nullptr, 0, false), 0);
        std::vector<int32_t> pcm(size_t(channels) * frame);
        // Each channel gets n / channels = 4703 bytes, from a and b respectively.
        const bytes first(a.begin(), a.begin() + frame - 1), second(b.begin(), b.begin() + frame - 1);
        // At x64, 4703 bytes give 587 outputs, and the leftover bits are dropped as a lone
        // converter drops them.
        const auto want = channel_model(false, 64).feed(first);
        const int count = engine.convert(frames.data(), channels * frame - 1, pcm.data());
        ASSERT_EQ(count, channels * int(want.size()));
        pcm.resize(size_t(count));
        EXPECT_EQ(channel_of(pcm, 0, channels), want);
        EXPECT_EQ(channel_of(pcm, 1, channels), channel_model(false, 64).feed(second));
    }
    {
        // Two frames in one call come out as two calls would give them.
        dsdpcm_engine_t once, twice;
        ASSERT_EQ(once.init(3, 75, dsd64, 44100, 0, false, nullptr, 0, false), 0);
        ASSERT_EQ(twice.init(3, 75, dsd64, 44100, 0, false, nullptr, 0, false), 0);
        std::vector<int32_t> whole(3 * 2 * 588), parts(3 * 2 * 588);
        // Two frames per channel in one call give 3 × 1176 samples, which must equal two one-frame
        // calls word for word.
        ASSERT_EQ(once.convert(three.data(), int(three.size()), whole.data()), 3 * 1176);
        ASSERT_EQ(twice.convert(three.data(), 3 * frame, parts.data()), 3 * 588);
        ASSERT_EQ(twice.convert(three.data() + 3 * frame, 3 * frame, parts.data() + 3 * 588), 3 * 588);
        EXPECT_EQ(whole, parts);
    }
}

// The player passes several frames per call where it can: a call of k frames
// gives what k calls of one frame give, below, at and past the 8 frames one
// hand-off carries, and the flush after it drains the same filters.
TEST(DsdPcmEngine, CallsOfSeveralFramesGiveWhatFrameByFrameCallsGive)
{
    // Each frame is 3 channels × 4704 bytes in and 3 × 588 words out.
    constexpr int frames = 11, channels = 3, per_frame = channels * frame, pcm_frame = channels * 588;
    const bytes three = interleave_bytes({sigma_delta_tone(dsd64, 1000, 0.5, size_t(frames) * frame),
                                          sigma_delta_tone(dsd64, 2500, 0.4, size_t(frames) * frame),
                                          sigma_delta_tone(dsd64, 7000, 0.3, size_t(frames) * frame)});
    std::vector<int32_t> want(size_t(frames) * pcm_frame), want_flush(pcm_frame);
    {
        dsdpcm_engine_t engine;
        ASSERT_EQ(engine.init(channels, 75, dsd64, 44100, 0, false, nullptr, 0, false), 0);
        // The reference run goes one frame per call and then flushes.
        for (int f = 0; f < frames; ++f)
            ASSERT_EQ(engine.convert(three.data() + f * per_frame, per_frame, want.data() + f * pcm_frame), pcm_frame);
        ASSERT_EQ(engine.convert(nullptr, 0, want_flush.data()), pcm_frame);
    }
    // k = 9 splits into calls of 9 and 2 frames, and k = 11 is a single call. This covers sizes
    // below, at and just past 8 frames.
    for (const int k : {2, 8, 9, frames}) {
        SCOPED_TRACE(k);
        dsdpcm_engine_t engine;
        ASSERT_EQ(engine.init(channels, 75, dsd64, 44100, 0, false, nullptr, 0, false), 0);
        std::vector<int32_t> got(want.size()), got_flush(want_flush.size());
        for (int f = 0; f < frames; f += k) {
            const int n = std::min(k, frames - f);
            ASSERT_EQ(engine.convert(three.data() + f * per_frame, n * per_frame, got.data() + f * pcm_frame),
                      n * pcm_frame);
        }
        EXPECT_EQ(got, want);
        ASSERT_EQ(engine.convert(nullptr, 0, got_flush.data()), pcm_frame);
        EXPECT_EQ(got_flush, want_flush);
    }
}

TEST(DsdPcmEngine, TearingOneEngineDownLeavesAnotherRunning)
{
    const stereo_stream s(2);
    dsdpcm_engine_t keeps;
    ASSERT_EQ(keeps.init(2, 75, dsd64, 44100, 0, false, nullptr, 0, false), 0);
    {
        dsdpcm_engine_t goes;
        ASSERT_EQ(goes.init(2, 75, dsd64, 44100, 0, false, nullptr, 0, false), 0);
        // Releasing one engine, and then destroying it, must not disturb the other.
        goes.release();
    }
    int count = 0;
    engine_convert(keeps, s.interleaved(0), &count);
    EXPECT_EQ(count, 1176);
    engine_convert(keeps, s.interleaved(1), &count);
    EXPECT_EQ(count, 1176);
}

TEST(DsdPcmEngine, WithoutInitNothingIsConverted)
{
    dsdpcm_engine_t engine;
    std::vector<int32_t> pcm(16);
    const bytes in(16, 0x69);
    // Without init, conversion, flush and release all return 0.
    EXPECT_EQ(engine.convert(in.data(), 16, pcm.data()), 0);
    EXPECT_EQ(engine.convert(nullptr, 0, pcm.data()), 0);
    EXPECT_EQ(engine.release(), 0);
}

}  // namespace
