// Native DSD to a DAC that takes only one of ALSA's narrower DSD formats
// (DSD_U16_BE, DSD_U16_LE or DSD_U8): the device runs at the DSD bit rate
// over the bits of its sample, and what it plays is the files' DSD bytes
// grouped as that format defines, across a seek and a second file, in both
// memory modes. Through the real binary on the clocked test device.
#include <gtest/gtest.h>

#include "support/dsd_stream_check.hpp"
#include "support/dsd_writers.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"

namespace {

constexpr int dsd64 = 2822400;

struct format_case {
    const char* format;
    int sample_bytes;
    bool big_endian;  // the earliest byte first in memory
    int direct_input;
};

class NativeDsdFormats : public ::testing::TestWithParam<format_case> {};

}  // namespace

TEST_P(NativeDsdFormats, TheDevicePlaysTheFilesBytesGroupedAsItsFormatDefines)
{
    const format_case& c = GetParam();
    player_fixture p(device_like_settings(c.direct_input, 2));
    p.run.clocked.formats = {c.format, "S32_LE"};
    const bytes_t a = sdm_tone(2, dsd64, dsd_bytes_per_channel(dsd64, 2.0), 700.0);
    const bytes_t b = sdm_tone(2, dsd64, dsd_bytes_per_channel(dsd64, 0.3), 1100.0);
    write_file(p.music + "/1.dsf", make_dsf(a));
    write_file(p.music + "/2.dsf", make_dsf(b));
    // A third of a second into the first file, "1" seeks to 1 s.
    const player_result r = p.play({{"Bits per sample", 300, "1\n"}});
    EXPECT_EQ(r.err.find("Cannot play"), std::string::npos) << r.err;
    ASSERT_FALSE(r.setups.empty());
    EXPECT_EQ(r.setups[0].format, c.format);
    EXPECT_EQ(r.setups[0].rate, unsigned(dsd64 / 8 / c.sample_bytes));
    bytes_t both = a;
    both.insert(both.end(), b.begin(), b.end());
    const bytes_t got = read_native_dsd(r.sink_all(), 2, c.big_endian, c.sample_bytes);
    EXPECT_EQ(check_runs(got, both, {size_t(dsd64 / 8) * 2}), "") << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(EachFormatBothModes, NativeDsdFormats,
                         ::testing::Values(format_case{"DSD_U16_BE", 2, true, 0}, format_case{"DSD_U16_BE", 2, true, 1},
                                           format_case{"DSD_U16_LE", 2, false, 0},
                                           format_case{"DSD_U16_LE", 2, false, 1}, format_case{"DSD_U8", 1, true, 0},
                                           format_case{"DSD_U8", 1, true, 1}),
                         [](const auto& info) {
                             return std::string(info.param.format) +
                                    (info.param.direct_input ? "DirectInput" : "FullMemory");
                         });
