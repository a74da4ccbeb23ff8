// A DSF file through the playback routines in native DSD mode, in process,
// with either native byte order the device may offer (DSD_U32_BE or
// DSD_U32_LE).
#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "core/player_state.hpp"
#include "playback/playback_routines.hpp"
#include "sink_session.hpp"
#include "support/dsd_writers.hpp"
#include "support/temp_dir.hpp"

namespace {

// Stereo DSD regrouped per four bytes of each channel: earliest byte first
// (big-endian word) or last (little-endian word).
bytes_t regroup(const bytes_t& dsd, bool big_endian) {
    bytes_t out;
    for (size_t g = 0; g + 8 <= dsd.size(); g += 8)
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k) out.push_back(dsd[g + 2 * (big_endian ? k : 3 - k) + c]);
    return out;
}

struct order_case {
    bool be_supported;
    bool direct;
};

class DsdFileNativeOrder : public ::testing::TestWithParam<order_case> {};

TEST_P(DsdFileNativeOrder, SinkHoldsTheRegroupedFileBytes) {
    const order_case c = GetParam();
    sink_session sink;
    temp_dir dir;
    const int64_t per_channel = 4704 * 20;
    const bytes_t dsd = sdm_tone(2, 2822400, per_channel);
    write_file(dir / "n.dsf", make_dsf(dsd));
    settings.dsd_mode = 2;
    settings.direct_input = c.direct ? 1 : 0;
    player.capabilities.native_dsd = c.be_supported ? sample_format::dsd_u32_be : sample_format::dsd_u32_le;
    set_playlist({dir / "n.dsf"}, 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(run_routine(c.direct ? direct_input_in(sample_format::s32_le) : full_memory_in(sample_format::s32_le)));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    const bytes_t all = sink.all();
    const int64_t frames = int64_t(2822400.0 * (per_channel * 8 / 2822400.0) + 0.5) & ~int64_t(3);
    const size_t expected = size_t(frames * 2 / 8);
    ASSERT_GE(all.size(), expected);
    EXPECT_TRUE(bytes_t(all.begin(), all.begin() + expected) ==
                regroup(bytes_t(dsd.begin(), dsd.begin() + expected), c.be_supported));
    player.capabilities.native_dsd.reset();
}

INSTANTIATE_TEST_SUITE_P(Orders, DsdFileNativeOrder,
                         ::testing::Values(order_case{true, false}, order_case{false, false}, order_case{true, true},
                                           order_case{false, true}));

}  // namespace
