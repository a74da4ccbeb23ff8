// DSF and DSDIFF files played by the real binary into the file sink, in DoP
// and native DSD modes and in both memory modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/settings.hpp"
#include "support/dsd_writers.hpp"
#include "support/player_run.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

struct dsd_run {
    temp_dir work;
    settings_t initial;

    dsd_run(int dsd_mode, int direct_input) {
        initial.colour = 0;
        initial.dsd_mode = dsd_mode;
        initial.direct_input = direct_input;
        // A modest device buffer: the sink's default one is gigabytes.
        initial.period_size = 1024;
        initial.buffer_size = 8192;
        make_dirs(work / "music");
    }

    // Starts entry 1 of the listing, then the given steps; the last step
    // should leave time for the playback to end.
    player_result play(const std::string& name, const bytes_t& file, const std::vector<script_step>& after) {
        write_file(work / ("music/" + name), file);
        write_player_settings(work.path(), initial, work / "music");
        player_run_options options;
        options.workdir = work.path();
        options.script = {{"> ", 0, "1\n"}};
        options.script.insert(options.script.end(), after.begin(), after.end());
        options.timeout_ms = 30000;
        player_result r = run_player_binary(options);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return r;
    }
};

// DoP words back to DSD bytes. Strict: the markers must alternate from 0x05
// throughout; otherwise only each pair's own two markers must agree (a seek
// starts the alternation afresh).
bytes_t undo_dop(const bytes_t& words, bool strict = true) {
    bytes_t dsd;
    for (size_t p = 0; p + 8 <= words.size(); p += 8) {
        const uint8_t marker = words[p + 3];
        const uint8_t expected = (p / 8) % 2 ? 0xFA : 0x05;
        if (strict) {
            EXPECT_EQ(marker, expected) << "word pair " << p / 8;
        }
        EXPECT_TRUE(marker == 0x05 || marker == 0xFA);
        EXPECT_EQ(words[p + 7], marker);
        if ((strict && marker != expected) || words[p + 7] != marker) break;
        dsd.insert(dsd.end(), {words[p + 2], words[p + 6], words[p + 1], words[p + 5]});
    }
    return dsd;
}

// Stereo DSD in the device's DSD_U32_BE layout: per group of four bytes per
// channel, channel after channel, earliest byte first.
bytes_t to_u32_be(const bytes_t& dsd) {
    bytes_t out;
    for (size_t g = 0; g + 8 <= dsd.size(); g += 8)
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k) out.push_back(dsd[g + 2 * k + c]);
    return out;
}

struct run_case {
    const char* name;
    int dsd_mode;
    int direct_input;
};

class DsdPlayerRun : public ::testing::TestWithParam<run_case> {};

TEST_P(DsdPlayerRun, SinkCarriesTheFileDsdInOrder) {
    const run_case c = GetParam();
    const int64_t per_channel = 4704 * 37;  // about half a second
    const bytes_t dsd = sdm_tone(2, 2822400, per_channel);
    for (const char* name : {"a.dsf", "a.dff"}) {
        SCOPED_TRACE(name);
        dsd_run run(c.dsd_mode, c.direct_input);
        const bytes_t file = name[2] == 'd' && name[3] == 's' ? make_dsf(dsd) : make_dsdiff(dsd);
        const player_result r = run.play(name, file, {{"Bits per sample", 2500, ""}});
        EXPECT_NE(r.out.find(c.dsd_mode == 1 ? "Samplerate: DSD64 as DoP" : "Samplerate: DSD64 as native DSD"),
                  std::string::npos)
            << r.out;
        ASSERT_EQ(r.sink.size(), 1u);
        const bytes_t& sink = r.sink[0];
        // The stream length the backend announces, F x channels x bytes per frame.
        const double seconds = double(per_channel * 8) / 2822400;
        const int64_t frames = int64_t((c.dsd_mode == 1 ? 176400 : 2822400) * seconds + 0.5) & ~int64_t(3);
        const size_t expected = size_t(c.dsd_mode == 1 ? frames * 8 : frames * 2 / 8);
        ASSERT_GE(sink.size(), expected);
        const bytes_t played(sink.begin(), sink.begin() + expected);
        if (c.dsd_mode == 1) {
            const bytes_t inner = undo_dop(played);
            ASSERT_EQ(inner.size(), expected / 2);
            EXPECT_TRUE(std::equal(inner.begin(), inner.end(), dsd.begin()));
        } else {
            const bytes_t want = to_u32_be(bytes_t(dsd.begin(), dsd.begin() + expected));
            EXPECT_TRUE(played == want);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DsdPlayerRun,
                         ::testing::Values(run_case{"DopFullMemory", 1, 0}, run_case{"DopDirect", 1, 1},
                                           run_case{"NativeFullMemory", 2, 0}, run_case{"NativeDirect", 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// PCM mode: the device gets 32-bit words from the conversion engine, each
// channel carrying its own tone (1 kHz on the left, 2 kHz on the right).
TEST(DsdPlayerRunPcm, ConvertedToneReachesTheDeviceInBothMemoryModes) {
    const int64_t per_channel = 4704 * 37;
    const bytes_t dsd = sdm_tone(2, 2822400, per_channel);
    for (int direct : {0, 1}) {
        SCOPED_TRACE(direct);
        dsd_run run(0, direct);
        run.initial.dsd_pcm_rate = 88200;
        const player_result r = run.play("p.dsf", make_dsf(dsd), {{"Bits per sample", 2500, ""}});
        EXPECT_NE(r.out.find("Samplerate: DSD64 as PCM at 88.2 kHz"), std::string::npos) << r.out;
        ASSERT_EQ(r.sink.size(), 1u);
        const int64_t frames = int64_t(88200 * (per_channel * 8 / 2822400.0) + 0.5) & ~int64_t(3);
        ASSERT_GE(r.sink[0].size(), size_t(frames * 8));
        std::vector<double> pcm(size_t(frames) * 2);
        for (size_t i = 0; i < pcm.size(); ++i) {
            int32_t w;
            std::memcpy(&w, &r.sink[0][i * 4], 4);
            pcm[i] = w / 2147483648.0;
        }
        for (int c = 0; c < 2; ++c) {
            const auto power = [&](double hz) {
                const double k = 2 * std::cos(2 * M_PI * hz / 88200);
                double s1 = 0, s2 = 0;
                for (size_t i = 2 * 882 + c; i < pcm.size(); i += 2) {
                    const double s0 = pcm[i] + k * s1 - s2;
                    s2 = s1;
                    s1 = s0;
                }
                return s1 * s1 + s2 * s2 - k * s1 * s2;
            };
            EXPECT_GT(power(1000.0 * (c + 1)), 100 * power(1000.0 * (c + 1) + 1700.0)) << "channel " << c;
        }
    }
}

// Three track-start markers: the cue list shows three tracks and ".2" goes on
// from the second track's first frame.
TEST(DsdPlayerRunCue, MarkersBecomeCueTracksAndDotJumps) {
    const bytes_t dsd = sdm_tone(2, 2822400, 4704 * 75 * 10);  // 10 s
    dsdiff_options o;
    o.markers = {dsdiff_track_start(0, 2822400), dsdiff_track_start(4, 2822400), dsdiff_track_start(8, 2822400)};
    o.id3_tags = {make_id3_simple(3, "Overture", "Players", "Set", "2001")};
    dsd_run run(1, 1);
    const player_result r = run.play("c.dff", make_dsdiff(dsd, o), {{"Bits per sample", 100, ".2\n"}, {"", 12000, ""}});
    EXPECT_NE(r.out.find("Overture"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("Track 02"), std::string::npos);
    EXPECT_NE(r.out.find("Track 03"), std::string::npos);
    ASSERT_FALSE(r.sink.empty());
    const bytes_t inner = undo_dop(r.sink_all(), false);
    // At least a second less than the whole file was played (the jump
    // skips from well inside track 1), and the second track's first
    // bytes (4 s in) follow the jump.
    EXPECT_LT(inner.size(), dsd.size() - 9408 * 75);
    const auto second = dsd.begin() + 9408 * 75 * 4;
    EXPECT_NE(std::search(inner.begin(), inner.end(), second, second + 256), inner.end());
    // Nothing of the first track's end was played after the jump.
    const auto late_first = dsd.begin() + 9408 * 75 * 3;
    EXPECT_EQ(std::search(inner.begin(), inner.end(), late_first, late_first + 256), inner.end());
}

}  // namespace
