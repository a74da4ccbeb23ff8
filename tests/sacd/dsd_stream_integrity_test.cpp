// A DSD DAC must receive one unbroken DSD stream per device set-up: DoP
// markers that never repeat or stop, nothing of a file lost or repeated, and
// nothing but DSD silence where the music pauses. Checked through the real
// binary and the file sink, as the DAC would read it.
#include <gtest/gtest.h>

#include <random>

#include "core/settings.hpp"
#include "dsd_sink_player.hpp"
#include "support/dsd_stream_check.hpp"
#include "support/dsd_writers.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr int dsd64 = 2822400;
constexpr int stereo = 2;

// Random DSD bytes: any byte is a valid DSD byte, and random ones make every
// misplaced byte show.
bytes_t random_dsd(int64_t bytes_per_channel, int channels, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes_t b(size_t(bytes_per_channel) * size_t(channels));
    for (uint8_t& x : b)
        x = uint8_t(rng());
    return b;
}

// The DSD a device set-up received, read as the DAC reads it.
bytes_t received(const bytes_t& sink, int dsd_mode, const std::string& what)
{
    if (dsd_mode == 2)
        return read_native_dsd(sink, stereo, true);  // the sink offers DSD_U32_BE
    const dop_reading dop = read_dop(sink, stereo);
    EXPECT_EQ(dop.fault, "") << what;
    return dop.dsd;
}

const char* mode_name(int dsd_mode) { return dsd_mode == 1 ? "DoP" : "native"; }

}  // namespace

// Three files whose lengths leave a partial DoP frame (an odd number of
// bytes per channel) and a partial native group: gapless in Direct Input
// the next file's first bytes complete it; at the very end, and after each
// file in Full Memory, it is completed with DSD silence.
TEST(DsdStream, AlbumOfOddLengthsReachesTheDacWhole)
{
    const std::vector<int64_t> lengths{4704 * 3 + 1, 4704 * 2 + 3, 4704 * 2 + 2};
    std::vector<bytes_t> files;
    for (size_t i = 0; i < lengths.size(); ++i)
        files.push_back(random_dsd(lengths[i], stereo, unsigned(i + 1)));
    for (int dsd_mode : {1, 2}) {
        for (int direct : {1, 0}) {
            SCOPED_TRACE(std::string(mode_name(dsd_mode)) + (direct ? " Direct Input" : " Full Memory"));
            dsd_sink_player p(dsd_mode, direct);
            write_file(p.music + "/1.dsf", make_dsf(files[0]));
            write_file(p.music + "/2.dff", make_dsdiff(files[1]));
            write_file(p.music + "/3.dsf", make_dsf(files[2]));
            const player_result r = p.play({});
            const int group = dsd_mode == 1 ? 2 : 4;
            if (direct) {
                ASSERT_EQ(r.sink.size(), 1u) << "one device set-up for the album";
                bytes_t album;
                for (const bytes_t& f : files)
                    album.insert(album.end(), f.begin(), f.end());
                EXPECT_TRUE(received(r.sink[0], dsd_mode, "album") == padded_dsd(album, stereo, group));
            } else {
                ASSERT_EQ(r.sink.size(), files.size());
                for (size_t i = 0; i < files.size(); ++i)
                    EXPECT_TRUE(received(r.sink[i], dsd_mode, "file " + std::to_string(i)) ==
                                padded_dsd(files[i], stereo, group))
                        << "file " << i;
            }
        }
    }
}

// Seeks with a period and buffer of odd sizes: the DoP markers run on
// through every jump, and each jump lands on the byte of its second.
TEST(DsdStream, SeeksKeepTheDopMarkersAndLandOnTheirSecond)
{
    const bytes_t dsd = random_dsd(int64_t(dsd64 / 8) * 45, stereo, 7);
    for (int direct : {0, 1}) {
        SCOPED_TRACE(direct ? "Direct Input" : "Full Memory");
        dsd_sink_player p(1, direct);
        p.settings.period_time = p.settings.buffer_time = -1;
        p.settings.period_size = 883;
        p.settings.buffer_size = 4415;
        // Each seek must be taken before the next word replaces it (the
        // latest target wins): at real-time priority the playback thread
        // takes it within a cycle, where a busy machine held a time-shared
        // one past the 100 ms to the next word.
        p.run.realtime = true;
        write_file(p.music + "/long.dsf", make_dsf(dsd));
        const player_result r = p.play({{"Bits per sample", 0, "20\n"}, {"", 100, "+5\n"}, {"", 100, "41\n"}});
        ASSERT_EQ(r.sink.size(), 1u);
        const bytes_t got = received(r.sink[0], 1, "seeks");
        const size_t second = size_t(dsd64 / 8) * stereo;
        EXPECT_EQ(check_runs(got, dsd, {20 * second, 25 * second, 41 * second}), "");
    }
}

// A pause sends DSD silence: DoP idle frames under the running markers, or
// native DSD's idle bytes; nothing of the file is lost around it.
TEST(DsdStream, PauseSendsDsdSilenceAndTheStreamRunsOn)
{
    const bytes_t dsd = random_dsd(int64_t(dsd64 / 8) * 8, stereo, 11);
    for (int dsd_mode : {1, 2}) {
        for (int direct : {0, 1}) {
            SCOPED_TRACE(std::string(mode_name(dsd_mode)) + (direct ? " Direct Input" : " Full Memory"));
            dsd_sink_player p(dsd_mode, direct);
            write_file(p.music + "/p.dsf", make_dsf(dsd));
            const player_result r = p.play({{"Bits per sample", 100, "b\n"}, {"", 300, "b\n"}});
            ASSERT_EQ(r.sink.size(), 1u);
            const bytes_t got = received(r.sink[0], dsd_mode, "pause");
            // The file, with one stretch of DSD silence inserted.
            size_t a = 0;
            while (a < dsd.size() && got[a] == dsd[a])
                ++a;
            size_t idle = 0;
            while (a + idle < got.size() && got[a + idle] == 0x69)
                ++idle;
            EXPECT_GT(idle, size_t(stereo) * 1000) << "a pause of DSD silence";
            ASSERT_GE(got.size(), a + idle);
            EXPECT_TRUE(std::equal(got.begin() + long(a + idle), got.end(), dsd.begin() + long(a)))
                << "the file goes on after the pause where it stopped";
        }
    }
}

// "n" starts the next file on a device set up anew: its DoP stream starts
// its markers afresh, as a DAC expects of a new stream.
TEST(DsdStream, NextFileIsANewSoundStream)
{
    const bytes_t first = random_dsd(int64_t(dsd64 / 8) * 6, stereo, 21);
    const bytes_t second = random_dsd(4704 * 5 + 1, stereo, 22);
    dsd_sink_player p(1, 1);
    write_file(p.music + "/1.dsf", make_dsf(first));
    write_file(p.music + "/2.dsf", make_dsf(second));
    const player_result r = p.play({{"Bits per sample", 200, "n\n"}});
    ASSERT_EQ(r.sink.size(), 2u);
    const bytes_t a = received(r.sink[0], 1, "first");
    EXPECT_TRUE(std::equal(a.begin(), a.end(), first.begin())) << "the first file up to the stop";
    EXPECT_TRUE(received(r.sink[1], 1, "second") == padded_dsd(second, stereo, 2));
}
