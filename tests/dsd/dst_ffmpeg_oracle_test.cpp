// FFmpeg carries its own DST decoder behind its DSDIFF demuxer. For a file
// made by the test encoder, FFmpeg's DSD-to-PCM output of the DST stream
// must equal its output for a plain DSDIFF file holding what our decoder
// made of the same frames. FFmpeg's decoder handles one segment per channel
// only, so the segmented syntax is proven by the round trips alone.
// FFmpeg 5.1 also reads a coding flag and entries for probability tables of
// length 1, where ISO/IEC 14496-3 reads nothing and takes the entry 128; such
// tables are therefore left to the round trips too.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "dsd/dst_frame_decoder.hpp"
#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

using namespace dst_test;

namespace {

struct oracle_case {
    std::string name;
    stream_format format;
    frame_desc desc;
    bool crc_and_index = false;  // DSTC after each frame, DSTI at the end
};

std::vector<int> full_range(int count, int lo, int hi, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<int> v(static_cast<size_t>(count));
    for (auto& x : v)
        x = std::uniform_int_distribution<int>(lo, hi)(rng);
    v.front() = hi;
    v.back() = lo;
    return v;
}

std::vector<oracle_case> oracle_cases()
{
    std::vector<oracle_case> cases;
    const stream_format stereo{2, 64};
    for (int method = -1; method < 3; ++method) {
        frame_desc d;
        d.filters = {{48, method, {}, -1}};
        d.ptables = {{32, method, {}, -1}};
        cases.push_back({"one_filter_method_" + std::to_string(method + 1), stereo, d, method == 1});
    }
    {
        frame_desc d;
        d.filter_map = {false, {{0}, {1}}};
        d.filters = {{128, 2, full_range(128, -256, 255, 3), -1}, {1, -1, {}, -1}};
        d.ptables = {{64, 1, full_range(64, 1, 128, 4), -1}, {2, -1, {}, -1}};
        d.half_prob = {1, 1};
        cases.push_back({"filter_per_channel_order_128_and_1_half_prob", stereo, d});
    }
    {
        frame_desc d;
        d.filter_map = {true, {}};
        d.filters = {{32, 0, {}, -1}};
        d.ptable_map_same_as_filter = false;
        d.ptable_map = {false, {{0}, {1}}};
        d.ptables = {{20, -1, {}, -1}, {12, 2, {}, -1}};
        cases.push_back({"separate_table_mapping", stereo, d});
    }
    {
        frame_desc d;
        d.filter_map = {false, {{0}, {1}, {1}, {2}, {0}, {3}}};
        d.filters = {{32, 1, {}, -1}, {40, -1, {}, -1}, {64, 2, {}, -1}, {16, 0, {}, -1}};
        d.ptables = {{16, 1, {}, -1}, {24, -1, {}, -1}, {2, -1, {}, -1}, {40, 2, {}, -1}};
        d.half_prob = {0, 1, 0, 0, 1, 0};
        cases.push_back({"six_channels_dsd128", {6, 128}, d, true});
    }
    return cases;
}

class DstFfmpegOracle : public ::testing::TestWithParam<oracle_case> {};

TEST_P(DstFfmpegOracle, FfmpegDecodesTheSameAudio)
{
    const auto& c = GetParam();
    constexpr int frames = 4;
    const bytes audio = make_dsd(c.format, frames, 17);
    auto decoder = std::make_unique<dst_frame_decoder_t>();
    ASSERT_EQ(decoder->init(c.format.channels, c.format.fs_factor), 0);

    std::vector<bytes> dst_frames;
    bytes decoded(audio.size());
    for (int k = 0; k < frames; ++k) {
        const size_t at = size_t(k) * size_t(c.format.frame_bytes());
        dst_frames.push_back(encode_frame(c.desc, c.format, audio.data() + at));
        ASSERT_EQ(decoder->decode(dst_frames.back().data(), int(dst_frames.back().size()) * 8,
                                  decoded.data() + at),
                  0);
    }
    EXPECT_EQ(decoded, audio);

    temp_dir dir;
    dsdiff_options plain;
    plain.channels = c.format.channels;
    plain.sample_rate = 44100 * c.format.fs_factor;
    dsdiff_options dst = plain;
    dst.dst_frames = dst_frames;
    dst.dstc = dst.dsti = c.crc_and_index;
    write_file(dir / "dst.dff", make_dsdiff({}, dst));
    write_file(dir / "ours.dff", make_dsdiff(decoded, plain));
    const bytes_t theirs = ffmpeg_decode(dir / "dst.dff", "f32le");
    const bytes_t ours = ffmpeg_decode(dir / "ours.dff", "f32le");
    // 352.8 kHz (DSD64) float PCM: 4 bytes x channels x samples of 8 DSD bits.
    ASSERT_EQ(ours.size(), size_t(frames) * size_t(c.format.frame_bytes()) * 4);
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_TRUE(theirs == ours);
}

INSTANTIATE_TEST_SUITE_P(Configurations, DstFfmpegOracle, ::testing::ValuesIn(oracle_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
