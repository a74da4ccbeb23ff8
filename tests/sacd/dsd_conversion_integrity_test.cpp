// DSD to PCM and DST without foreign audio and without lost frames: a file
// starts from its own signal unless it continues the last one gaplessly, a
// DST file of any length plays every frame, damaged DSDIFF markers and a
// DSD1024 source still play. Through the real binary where it matters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/settings.hpp"
#include "dsd_open.hpp"
#include "dsd_sink_player.hpp"
#include "library/cue_sheet.hpp"
#include "support/dsd_stream_check.hpp"
#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr int dsd64 = 2822400;

// The loudest of the first `samples` frames of 32-bit PCM, in dBFS.
double peak_dbfs(const bytes_t& s32, int channels, size_t samples)
{
    int64_t peak = 1;
    for (size_t i = 0; i < samples * size_t(channels) && 4 * i + 4 <= s32.size(); ++i) {
        int32_t w;
        std::memcpy(&w, &s32[4 * i], 4);
        peak = std::max<int64_t>(peak, std::llabs(int64_t(w)));
    }
    return 20 * std::log10(double(peak) / 2147483648.0);
}

dsf_options channels_of(int channels)
{
    dsf_options o;
    o.channels = channels;
    return o;
}

}  // namespace

// A silent file after a loud one starts at DSD-silence level: the loud
// file's filter history and last frame stay with it. Full Memory sets up
// the device for each file; Direct Input does for a change of channels.
TEST(DsdToPcm, SilentFileAfterALoudOneStartsSilent)
{
    struct pair_case {
        const char* name;
        int direct_input;
        int loud_channels, silent_channels;
    } cases[] = {
        {"Full Memory, stereo after stereo", 0, 2, 2},
        {"Full Memory, 6 channels after stereo", 0, 2, 6},
        {"Full Memory, 6 channels after 6", 0, 6, 6},
        {"Direct Input, 6 channels after stereo", 1, 2, 6},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        dsd_sink_player p(0, c.direct_input);
        const int64_t bytes = dsd_bytes_per_channel(dsd64, 0.2);
        write_file(p.music + "/1.dsf",
                   make_dsf(sdm_tone(c.loud_channels, dsd64, bytes, 1000.0, 0.9), channels_of(c.loud_channels)));
        write_file(p.music + "/2.dsf",
                   make_dsf(bytes_t(size_t(bytes) * c.silent_channels, 0x69), channels_of(c.silent_channels)));
        const player_result r = p.play();
        ASSERT_EQ(r.sink.size(), 2u);
        EXPECT_GT(peak_dbfs(r.sink[0], c.loud_channels, 4410), -3.0) << "the loud file is loud";
        EXPECT_LT(peak_dbfs(r.sink[1], c.silent_channels, 4410), -80.0) << "the silent file starts silent";
    }
}

// DST files of 1 to 6 frames: with eight frames decoded in parallel, each
// is all pending when the file ends, and every frame must still come out.
TEST(DstFiles, EveryFrameOfAShortFilePlays)
{
    dsd_sink_player p(2, 1);
    const dst_test::stream_format format;
    bytes_t album;
    for (int frames = 1; frames <= 6; ++frames) {
        const bytes_t dsd = sdm_tone(2, dsd64, 4704 * frames, 500.0 + 100 * frames);
        dsdiff_options o;
        for (int f = 0; f < frames; ++f)
            o.dst_frames.push_back(dst_test::encode_frame({}, format, &dsd[size_t(f) * 9408]));
        write_file(p.music + "/" + std::to_string(frames) + ".dff", make_dsdiff({}, o));
        album.insert(album.end(), dsd.begin(), dsd.end());
    }
    const player_result r = p.play();
    ASSERT_EQ(r.sink.size(), 1u);
    EXPECT_TRUE(read_native_dsd(r.sink[0], 2, true) == album) << r.sink[0].size() << " bytes";
}

// Markers past the end of the sound or out of order cannot make a track:
// they are dropped, the good ones kept, and the file plays whole.
TEST(DsdiffMarkers, DamagedOnesAreDroppedAndTheFilePlays)
{
    settings.dsd_mode = 2;
    const bytes_t dsd = sdm_tone(2, dsd64, 4704 * 150);  // 2 s
    dsdiff_options o;
    o.markers = {dsdiff_track_start(0.0, dsd64), dsdiff_track_start(1.2, dsd64), dsdiff_track_start(0.6, dsd64),
                 dsdiff_track_start(9.0, dsd64), dsdiff_track_start(1.6, dsd64)};
    temp_dir dir;
    write_file(dir / "m.dff", make_dsdiff(dsd, o));
    cue_sheet = cue_sheet_t{};
    ASSERT_EQ(open_dsd((dir / "m.dff").c_str()), 0);
    EXPECT_EQ(cue_sheet.cue_track_starts, (std::vector<int64_t>{0, 90, 120}));  // 0, 1.2 s, 1.6 s
    EXPECT_EQ(dsd_input().total_bytes(), int64_t(dsd.size()));
    bytes_t got, chunk(5000);
    for (int n; (n = dsd_input().read(chunk.data(), int(chunk.size()))) > 0;)
        got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    EXPECT_TRUE(got == dsd) << got.size() << " bytes against " << dsd.size();
    settings = settings_t{};
}

// No converter decimates by 1024: DSD1024 asked to 44.1 kHz goes to 88.2 kHz.
TEST(DsdToPcm, Dsd1024GoesToTheNearestRateWithAConverter)
{
    settings.dsd_mode = 0;
    settings.dsd_pcm_rate = 44100;
    dsf_options o;
    o.sample_rate = dsd64 * 16;
    temp_dir dir;
    write_file(dir / "x.dsf", make_dsf(sdm_tone(2, o.sample_rate, 8192), o));
    ASSERT_EQ(open_dsd((dir / "x.dsf").c_str()), 0);
    const audio_format_t f = dsd_input().format();
    EXPECT_EQ(f.sample_rate, 88200);
    EXPECT_EQ(f.sample_kind, sample_kind_float);
    EXPECT_EQ(f.dsd_rate, o.sample_rate);
    uint8_t b[4096];
    EXPECT_GT(dsd_input().read(b, sizeof b), 0);
    settings = settings_t{};
}
