// A jump to a cue track starts at the track's first sample: INDEX times are
// cue frames (1/75 s), not whole seconds, for ".cue" sheets, WavPack's
// embedded sheet and DSDIFF markers, in both memory modes.
#include <gtest/gtest.h>

#include <random>

#include "core/settings.hpp"
#include "support/dsd_stream_check.hpp"
#include "support/dsd_writers.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"
#include "support/wav_writer.hpp"

namespace {

// Noise, so that every sample is unlike its neighbours and a misplaced
// start shows to the sample.
std::vector<double> noise(int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> s(size_t(frames) * 2);
    for (double& x : s)
        x = u(rng);
    return s;
}

// 16-bit stereo as a 32-bit device takes it.
bytes_t widened(const bytes_t& wav_data)
{
    bytes_t out;
    for (size_t i = 0; i + 1 < wav_data.size(); i += 2)
        out.insert(out.end(), {0, 0, wav_data[i], wav_data[i + 1]});
    return out;
}

const char* sheet = "PERFORMER \"Band\"\nTITLE \"Record\"\nFILE \"a.wav\" WAVE\n"
                    "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                    "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:40\n";

// 1 s and 40 cue frames: 1.5333 s, sample 67,620 at 44.1 kHz (cut to whole
// seconds it would be sample 44,100).
constexpr size_t track2_frame = 44100 + 40 * 588;

struct cue_case {
    const char* name;
    int direct_input;
};

class CueStart : public ::testing::TestWithParam<cue_case> {};

}  // namespace

TEST_P(CueStart, JumpGoesToTheTracksFirstSample)
{
    const cue_case c = GetParam();
    player_fixture p(device_like_settings(c.direct_input));
    const std::string& music = p.music;
    wav_layout l;
    const std::vector<double> samples = noise(44100 * 3, 5);
    const bytes_t wav = make_wav(l, samples);
    write_file(music + "/a.wav", wav);
    write_file(music + "/a.cue", sheet);
    const bytes_t device = widened(bytes_t(wav.end() - long(samples.size()) * 2, wav.end()));

    // Entries: 0 "..", 1 a.wav, 2 a.cue. The sheet first, then the file;
    // at once a jump to track 2.
    const player_result r = p.play({{"02   00:01   Two", 0, "1\n"}, {"Bits per sample", 100, ".2\n"}}, "2");
    EXPECT_EQ(check_runs(r.sink_all(), device, {track2_frame * 8}), "");
}

INSTANTIATE_TEST_SUITE_P(BothModes, CueStart,
                         ::testing::Values(cue_case{"FullMemory", 0}, cue_case{"DirectInput", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// DSDIFF markers are kept to the cue frame too: ".2" lands on the marker's
// frame of DSD (4,704 bytes per channel per cue frame at DSD64).
TEST(CueStartDsd, MarkerJumpGoesToItsFrame)
{
    const int rate = 2822400;
    std::mt19937 rng(3);
    bytes_t dsd(size_t(rate / 8) * 3 * 2);
    for (uint8_t& b : dsd)
        b = uint8_t(rng());
    dsdiff_options o;
    o.markers = {dsdiff_track_start(0.0, rate), dsdiff_track_start(1.0 + 40 / 75.0, rate)};
    for (int direct : {0, 1}) {
        SCOPED_TRACE(direct ? "Direct Input" : "Full Memory");
        player_fixture p(device_like_settings(direct, 2));
        p.run.clocked.profile = "usb_dac";
        write_file(p.music + "/m.dff", make_dsdiff(dsd, o));
        const player_result r = p.play({{"Bits per sample", 100, ".2\n"}});
        const bytes_t got = read_native_dsd(r.sink_all(), 2, true);
        EXPECT_EQ(check_runs(got, dsd, {size_t(75 + 40) * 4704 * 2}), "");
    }
}
