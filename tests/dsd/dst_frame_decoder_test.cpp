// The DST frame decoder against the tests' encoder, and its limits.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "dsd/dst_frame_decoder.hpp"
#include "support/dst_encoder.hpp"

using namespace dst_test;

namespace {

// Fills count values uniformly in [lo, hi] from a fixed seed, so each case is reproducible.
std::vector<int> random_values(int count, int lo, int hi, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    std::vector<int> v(static_cast<size_t>(count));
    for (auto& x : v)
        x = dist(rng);
    // The extremes, so that their coding is exercised too.
    v[0] = hi;
    // With count 2 or less only the first value is forced, so lo is then set only if the draw
    // gives it.
    if (count > 2)
        v[size_t(count - 1)] = lo;
    return v;
}

// When plain is set the frame is written uncoded and desc is not used.
struct round_trip_case {
    std::string name;
    stream_format format;
    bool plain;
    frame_desc desc;
};

// Sets a single filter and a single table, leaving segmentation and mapping at frame_desc's
// defaults.
frame_desc one_filter(int order, int filter_method, int table_length, int table_method)
{
    frame_desc d;
    d.filters = {{order, filter_method, {}, -1}};
    d.ptables = {{table_length, table_method, {}, -1}};
    return d;
}

// -1 gives "plain" and 2 gives "coded2"; the results form test names, so they use only letters,
// digits and underscores.
std::string method_name(int method)
{
    return method < 0 ? "plain" : "coded" + std::to_string(method);
}

std::vector<round_trip_case> round_trip_cases()
{
    std::vector<round_trip_case> cases;
    const stream_format stereo64{2, 64}, mono64{1, 64}, five128{5, 128}, six64{6, 64};

    cases.push_back({"plain_stereo", stereo64, true, {}});
    cases.push_back({"plain_six_dsd128", {6, 128}, true, {}});
    // 4 × 4 = 16 cases: filter and table methods -1 to 2 crossed, all at order 32 and table length
    // 24.
    for (int fm = -1; fm < 3; ++fm)
        for (int tm = -1; tm < 3; ++tm) {
            cases.push_back({"filter_" + method_name(fm) + "_table_" + method_name(tm), stereo64, false,
                             one_filter(32, fm, 24, tm)});
        }
    cases.push_back({"order_1_uncoded", stereo64, false, one_filter(1, -1, 8, -1)});
    cases.push_back({"order_2_coded", mono64, false, one_filter(2, 0, 2, 0)});
    cases.push_back({"order_4_method_2_table_4_method_2", mono64, false, one_filter(4, 2, 4, 2)});
    cases.push_back({"table_length_1", stereo64, false, one_filter(16, -1, 1, -1)});
    cases.push_back({"table_length_64_coded", stereo64, false, one_filter(64, 1, 64, 2)});

    // Full-range coefficients at order 128: every byte of the history and the
    // 16-bit wrap of the prediction.
    for (int method = -1; method < 3; ++method) {
        frame_desc d = one_filter(128, method, 64, method);
        // For method -1, 7u + unsigned(-1) wraps around to 6, so the filter seeds are 6 to 9 and
        // the table seeds 10 to 13.
        d.filters[0].coef = random_values(128, -256, 255, 7u + unsigned(method));
        d.ptables[0].entry = random_values(64, 1, 128, 11u + unsigned(method));
        cases.push_back({"order_128_full_range_" + method_name(method), stereo64, false, d});
    }

    {
        frame_desc d = one_filter(48, 1, 32, 1);
        // One half_prob entry per channel: two for stereo, one for mono below.
        d.half_prob = {1, 0};
        cases.push_back({"half_prob_one_channel", stereo64, false, d});
        d.half_prob = {1};
        cases.push_back({"half_prob_mono", mono64, false, d});
    }
    {
        // Shared filter segmentation with the most segments (4 + final),
        // tables segmented the same way and mapped the same way.
        frame_desc d;
        d.filter_seg = {true, 16, {{64, 64, 64, 64}}};
        // Four lengths give five segments, so the shared map row has five entries and names four
        // filters in first-use order.
        d.filter_map = {true, {{0, 1, 2, 1, 3}}};
        d.filters = {{8, -1, {}, -1}, {32, 0, {}, -1}, {128, 2, {}, -1}, {1, -1, {}, -1}};
        d.ptables = {{16, -1, {}, -1}, {1, -1, {}, -1}, {40, 1, {}, -1}, {8, 0, {}, -1}};
        cases.push_back({"shared_segments_4_copied_tables", stereo64, false, d});
    }
    {
        // Per-channel filter segments (up to 3 + final), separate shared
        // table segmentation with 8 + final, per-channel mappings of both.
        frame_desc d;
        // Channels have 4, 1, 2, 3 and 3 segments (lengths plus the final one), which is exactly
        // the length of each map row below.
        d.filter_seg = {false, 8, {{200, 150, 170}, {}, {300}, {129, 129}, {400, 16}}};
        d.filter_map = {false, {{0, 1, 0, 2}, {3}, {1, 4}, {5, 6, 7}, {8, 9, 0}}};
        d.ptable_seg_same_as_filter = false;
        // Eight lengths make nine table segments, so every row of the table map below has nine
        // entries.
        d.ptable_seg = {true, 4, {{100, 50, 8, 200, 1, 300, 40, 9}}};
        d.ptable_map_same_as_filter = false;
        d.ptable_map = {false, {{0, 1, 2, 3, 4, 5, 6, 7, 8},
                                {0, 0, 0, 0, 0, 0, 0, 0, 9},
                                {1, 2, 1, 2, 1, 2, 1, 2, 1},
                                {9, 8, 7, 6, 5, 4, 3, 2, 1},
                                {0, 1, 2, 3, 4, 5, 6, 7, 8}}};
        d.filters.resize(10);
        for (int k = 0; k < 10; ++k)
            d.filters[size_t(k)] = {1 + 14 * k, k == 0 ? -1 : k % 4 - 1, {}, -1};
        d.ptables.resize(10);
        for (int k = 0; k < 10; ++k)
            d.ptables[size_t(k)] = {1 + 7 * k, k % 4 - 1, {}, -1};
        d.half_prob = {0, 1, 0, 1, 1};
        cases.push_back({"per_channel_segments_separate_tables", five128, false, d});
    }
    {
        // Per-channel table segmentation (up to 7 + final) and shared
        // filter mapping over equal filter segments.
        frame_desc d;
        d.filter_seg = {true, 32, {{40, 40}}};
        d.filter_map = {true, {{0, 1, 0}}};
        d.filters = {{64, 0, {}, -1}, {96, 2, {}, -1}};
        d.ptable_seg_same_as_filter = false;
        // Rows have 8, 2, 1, 4, 2 and 3 segments, matching the map rows' lengths; row 0 reaches
        // the seven lengths a channel may have.
        d.ptable_seg = {false, 1, {{32, 64, 128, 256, 512, 1024, 2000}, {4}, {}, {4, 4, 4}, {1000}, {5, 7}}};
        d.ptable_map_same_as_filter = false;
        d.ptable_map = {false, {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9}, {10}, {11, 0, 1, 2}, {3, 4}, {5, 6, 7}}};
        d.ptables.resize(12);
        for (int k = 0; k < 12; ++k)
            d.ptables[size_t(k)] = {2 + 5 * k, k % 3, {}, -1};
        cases.push_back({"per_channel_table_segments_six", six64, false, d});
    }
    {
        // Twelve filters, one per channel in two segments each.
        frame_desc d;
        // One length gives two segments per channel, and each channel maps its own pair of
        // filters: 2k and 2k + 1.
        d.filter_seg = {true, 64, {{30}}};
        d.filter_map = {false, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}}};
        for (int k = 0; k < 12; ++k)
            d.filters.push_back({8 + 10 * k, k % 3, {}, -1});
        d.ptables.resize(12);
        for (auto& t : d.ptables)
            t = {20, 1, {}, -1};
        cases.push_back({"twelve_filters_six_channels", six64, false, d});
    }
    return cases;
}

class DstRoundTrip : public ::testing::TestWithParam<round_trip_case> {};

TEST_P(DstRoundTrip, DecodedFramesEqualEncoderInput)
{
    const auto& c = GetParam();
    constexpr int frames = 2;
    const bytes audio = make_dsd(c.format, frames, 3);
    auto decoder = std::make_unique<dst_frame_decoder_t>();
    ASSERT_EQ(decoder->init(c.format.channels, c.format.fs_factor), 0);
    for (int k = 0; k < frames; ++k) {
        const uint8_t* in = audio.data() + size_t(k) * size_t(c.format.frame_bytes());
        const bytes frame = c.plain ? plain_frame(c.format, in) : encode_frame(c.desc, c.format, in);
        // The top bit of the first byte is the dst_coded flag: 0 for a plain frame and 1 for a
        // coded one.
        ASSERT_EQ(frame[0] >> 7, c.plain ? 0 : 1);
        // Prefilled with 0x55, so any byte the decoder leaves unwritten shows up as a mismatch.
        bytes out(size_t(c.format.frame_bytes()), 0x55);
        ASSERT_EQ(decoder->decode(frame.data(), int(frame.size()) * 8, out.data()), 0) << "frame " << k;
        ASSERT_TRUE(std::equal(out.begin(), out.end(), in)) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Configurations, DstRoundTrip, ::testing::ValuesIn(round_trip_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(DstFrameDecoder, RealisticFiltersCompressAndSurviveSilencePatterns)
{
    // Idle-pattern audio (0x69) and all-ones audio stress the coder's
    // extremes: long runs of residual 1 and of residual 0.
    const stream_format f{2, 64};
    dst_frame_decoder_t* decoder = new dst_frame_decoder_t;
    ASSERT_EQ(decoder->init(2, 64), 0);
    // 0x69 gives a repeating idle pattern, 0xFF gives all ones and 0x00 gives all zeros.
    for (uint8_t fill : {uint8_t(0x69), uint8_t(0xFF), uint8_t(0x00)}) {
        const bytes audio(size_t(f.frame_bytes()), fill);
        for (int method : {-1, 2}) {
            const bytes frame = encode_frame(one_filter(32, method, 16, method), f, audio.data());
            bytes out(audio.size());
            ASSERT_EQ(decoder->decode(frame.data(), int(frame.size()) * 8, out.data()), 0);
            EXPECT_EQ(out, audio) << int(fill);
        }
    }
    const bytes audio = make_dsd(f, 1, 9);
    const bytes frame = encode_frame(one_filter(64, 1, 48, 1), f, audio.data());
    // The frame holds one filter and table description plus coded data, so it comes out smaller
    // only if prediction removes redundancy.
    EXPECT_LT(frame.size(), audio.size()) << "a least-squares filter should compress sigma-delta audio";
    delete decoder;
}

TEST(DstFrameDecoder, InitRejectsWhatTheStorageCannotHold)
{
    auto decoder = std::make_unique<dst_frame_decoder_t>();
    // Zero or seven channels and fs factors of 512 or 0 are refused; six channels at 256 is the
    // largest case accepted.
    EXPECT_EQ(decoder->init(0, 64), -1);
    EXPECT_EQ(decoder->init(7, 64), -1);
    EXPECT_EQ(decoder->init(2, 512), -1);
    EXPECT_EQ(decoder->init(2, 0), -1);
    EXPECT_EQ(decoder->init(6, 256), 0);
    // 44100 × 256 = 11289600 bits per second, divided by 75 frames and by 8 bits, gives 18816
    // bytes per channel per frame.
    EXPECT_EQ(decoder->frame_len(), 18816);
    EXPECT_EQ(decoder->close(), 0);
}

TEST(DstFrameDecoder, LargestPlainFrameFits)
{
    // Six channels of DSD256: one header byte and 112896 bytes of audio.
    const stream_format f{6, 256};
    const bytes audio = make_dsd(f, 1, 5);
    const bytes frame = plain_frame(f, audio.data());
    auto decoder = std::make_unique<dst_frame_decoder_t>();
    ASSERT_EQ(decoder->init(6, 256), 0);
    bytes out(audio.size());
    ASSERT_EQ(decoder->decode(frame.data(), int(frame.size()) * 8, out.data()), 0);
    EXPECT_EQ(out, audio);
}

}  // namespace
