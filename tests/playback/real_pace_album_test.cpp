// Albums of every format family at a DAC's own pace: through the clocked
// device with a 10 ms period and a 100 ms buffer, a gapless Direct Input
// album plays across its joins without one underrun, and the transport
// words land while the music plays.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "core/settings.hpp"
#include "support/dsd_stream_check.hpp"
#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"
#include "support/reference_dst.hpp"
#include "support/sacd_image_builder.hpp"

namespace {

constexpr int dsd64 = 2822400;

void ffmpeg_make(const std::string& path, const std::string& source, const std::string& codec)
{
    const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i '" + source + "' -ac 2 " + codec + " -y " +
                            shell_quote(path);
    ASSERT_EQ(run_command(cmd), 0) << cmd;
}

std::string sine(int hz, int rate, double seconds)
{
    return "sine=frequency=" + std::to_string(hz) + ":sample_rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds);
}

bytes_t dst_dsdiff(int frames, double hz)
{
    const bytes_t dsd = sdm_tone(2, dsd64, 4704 * frames, hz);
    dsdiff_options o;
    const dst_test::stream_format format;
    for (int f = 0; f < frames; ++f)
        o.dst_frames.push_back(dst_test::encode_frame({}, format, &dsd[size_t(f) * 9408]));
    return make_dsdiff({}, o);
}

struct album_case {
    const char* name;
    int dsd_mode;
    // Writes two (or, for a disc image, one) files into the directory.
    std::function<void(const std::string& music)> make;
};

const album_case albums[] = {
    {"Flac16at44k", 0,
     [](const std::string& m) {
         for (int i = 1; i <= 2; ++i)
             ffmpeg_make(m + "/" + std::to_string(i) + ".flac", sine(300 * i, 44100, 0.7), "-c:a flac -sample_fmt s16");
     }},
    {"Flac24at96k", 0,
     [](const std::string& m) {
         for (int i = 1; i <= 2; ++i)
             ffmpeg_make(m + "/" + std::to_string(i) + ".flac", sine(300 * i, 96000, 0.7),
                         "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24");
     }},
    {"Mp3", 0,
     [](const std::string& m) {
         for (int i = 1; i <= 2; ++i)
             ffmpeg_make(m + "/" + std::to_string(i) + ".mp3", sine(300 * i, 44100, 0.7), "-c:a libmp3lame -b:a 192k");
     }},
    {"WavPack", 0,
     [](const std::string& m) {
         for (int i = 1; i <= 2; ++i) {
             const std::string wav = m + "/" + std::to_string(i) + ".wav.tmp";
             ffmpeg_make(wav, sine(300 * i, 44100, 0.7), "-c:a pcm_s16le -f wav");
             ASSERT_EQ(run_command("wavpack -q -y " + shell_quote(wav) + " -o " +
                                   shell_quote(m + "/" + std::to_string(i) + ".wv") + " && rm " + shell_quote(wav)),
                       0);
         }
     }},
    {"DsfAsDop", 1,
     [](const std::string& m) {
         for (int i = 1; i <= 2; ++i)
             write_file(m + "/" + std::to_string(i) + ".dsf", make_dsf(sdm_tone(2, dsd64, 4704 * 50 + i, 500.0 * i)));
     }},
    {"DsdiffAsNativeDsd", 2,
     [](const std::string& m) {
         for (int i = 1; i <= 2; ++i)
             write_file(m + "/" + std::to_string(i) + ".dff", make_dsdiff(sdm_tone(2, dsd64, 4704 * 50 + i, 500.0 * i)));
     }},
    {"DstDsdiff", 2,
     [](const std::string& m) {
         for (int i = 1; i <= 2; ++i)
             write_file(m + "/" + std::to_string(i) + ".dff", dst_dsdiff(50, 500.0 * i));
     }},
    {"DsfToPcm", 0,
     [](const std::string& m) {
         for (int i = 1; i <= 2; ++i)
             write_file(m + "/" + std::to_string(i) + ".dsf", make_dsf(sdm_tone(2, dsd64, 4704 * 50, 500.0 * i)));
     }},
    {"SacdImage", 1,
     [](const std::string& m) {
         sacd_image_spec spec;
         sacd_area_spec area;
         area.tracks = {sacd_track_spec{50, {}}, sacd_track_spec{50, {}}};
         spec.two_channel = area;
         write_file(m + "/disc.iso", build_sacd_image(spec).bytes);
     }},
};

class RealPaceAlbum : public ::testing::TestWithParam<album_case> {};

}  // namespace

TEST_P(RealPaceAlbum, PlaysAcrossItsJoinsWithoutAnUnderrun)
{
    const album_case& c = GetParam();
    player_fixture p(device_like_settings(1, c.dsd_mode));
    c.make(p.music);
    const player_result r = p.play();
    EXPECT_EQ(r.err.find("Cannot play"), std::string::npos) << r.err;
    ASSERT_EQ(r.setups.size(), 1u) << "one device set-up for the whole album";
    EXPECT_TRUE(r.underruns.empty()) << r.underruns.size() << " underruns, the first at " << r.underruns[0].ms
                                     << " ms";
    // At least the music (1.4 s) at its rate, in whole frames.
    const device_setup& d = r.setups[0];
    EXPECT_GT(r.sink_all().size(), size_t(d.rate) * 13 / 10 * d.channels * 2);
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, RealPaceAlbum, ::testing::ValuesIn(albums),
                         [](const auto& info) { return std::string(info.param.name); });

// The transport words at the music's own pace: a seek lands while the file
// plays, a pause holds the clock, next and previous move through the list,
// and a stop ends playback at once.
TEST(RealPaceTransport, WordsLandWhileTheMusicPlays)
{
    player_fixture p(device_like_settings(1, 0));
    for (int i = 1; i <= 3; ++i)
        ffmpeg_make(p.music + "/" + std::to_string(i) + ".flac", sine(300 * i, 44100, 4.0), "-c:a flac -sample_fmt s16");
    const std::vector<script_step> script = {{"> ", 0, "2\n"},            // the second file
                                             {"(2/3)", 300, "3\n"},       // seek to 3 s
                                             {"", 200, "b\n"},            // pause ...
                                             {"", 400, "t\n"},            // ... the clock stands still
                                             {"time 00:03", 100, "b\n"},  // resume
                                             {"", 100, "n\n"},            // the third file
                                             {"(3/3)", 300, "p\n"},       // and back to the second
                                             {"(2/3)", 300, "s\n"},       // stop
                                             {"", 100, "x\n"}};
    const auto start = std::chrono::steady_clock::now();
    const player_result r = p.run_script(script);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exit_status, 0);
    // Far less than the 12 s of music: every word acted while it played.
    EXPECT_LT(seconds, 8.0) << r.out << r.err;
    EXPECT_NE(r.err.find("time 00:03"), std::string::npos) << r.err;
    EXPECT_TRUE(r.underruns.empty());
    // Three device set-ups: the second file, the third, the second again.
    EXPECT_EQ(r.setups.size(), 3u);
}

// Two DST files of one shape, the second made from other audio.
struct dst_pair {
    const char* name;
    std::function<bytes_t(int file)> make;  // file 1 or 2; empty when unavailable
};

const dst_pair dst_pairs[] = {
    // The tests' own encoder, DSD64, with a frame index.
    {"OwnEncoderDsd64",
     [](int file) {
         const bytes_t dsd = sdm_tone(2, dsd64, 4704 * 80, 500.0 * file);
         dsdiff_options o;
         o.dsti = true;
         const dst_test::stream_format format;
         for (int f = 0; f < 80; ++f)
             o.dst_frames.push_back(dst_test::encode_frame({}, format, &dsd[size_t(f) * 9408]));
         return make_dsdiff({}, o);
     }},
    // The reference encoder's DSD128 frames (every frame stands alone, so
    // they make a longer file in any order), without a frame index as that
    // encoder writes them: a seek walks the frame headers.
    {"ReferenceEncoderDsd128",
     [](int file) {
         const reference_dst* ref = load_reference_dst();
         if (!ref)
             return bytes_t{};
         dsdiff_options o;
         o.sample_rate = ref->sample_rate;
         for (int copy = 0; copy < 3; ++copy)
             for (size_t k = 0; k < ref->frames.size(); ++k)
                 o.dst_frames.push_back(ref->frames[file == 1 ? k : ref->frames.size() - 1 - k]);
         return make_dsdiff({}, o);
     }},
};

class RealPaceDst : public ::testing::TestWithParam<dst_pair> {};

// A DST join and a DST seek keep the device fed: the parallel decoder is
// kept for a stream of the same shape and reset, never stopped and started
// again, so the playback thread writes on within about one period.
TEST_P(RealPaceDst, JoinAndSeekKeepTheDeviceFed)
{
    player_fixture p(device_like_settings(1, 2));
    for (int i = 1; i <= 2; ++i) {
        const bytes_t file = GetParam().make(i);
        if (file.empty())
            GTEST_SKIP() << "the shared fixtures are not beside the project: " << reference_dst_dir();
        write_file(p.music + "/" + std::to_string(i) + ".dff", file);
    }
    p.run.clocked.profile = "usb_dac";
    p.run.clocked.record_writes = true;
    // The join comes after about a second; a seek back to the start of the
    // second file a third of a second into it.
    const player_result r = p.play({{"(2/2)", 300, "0\n"}});
    ASSERT_EQ(r.setups.size(), 1u);
    EXPECT_TRUE(r.underruns.empty());
    // The largest gap between two writes once the device runs. One output
    // cycle is a sixteenth of the buffer (6 ms), a period 10 ms. After the
    // seek the playback thread waits for the first frames of the new place
    // while the workers refill the buffer on both cores: where other
    // real-time players do the same at once, the kernel's real-time
    // throttle can stop them all for 50 ms (58 ms was seen). Stopping and
    // starting the decoder at a join or a seek, the fault this guards
    // against, cost 250 ms on a quiet machine.
    long long largest = 0;
    for (size_t i = 1; i < r.writes.size(); ++i)
        if (r.writes[i - 1].us > 0)
            largest = std::max(largest, r.writes[i].us - r.writes[i - 1].us);
#if defined(TESSALY_SANITIZE_ADDRESS) || defined(TESSALY_SANITIZE_THREAD)
    const long long bound_us = 400000;  // a sanitized DST decoder is several times slower
#else
    const long long bound_us = 150000;
#endif
    EXPECT_LT(largest, bound_us) << "largest gap between writes: " << largest << " us";
    std::printf("largest gap between writes: %lld us\n", largest);
}

INSTANTIATE_TEST_SUITE_P(Encoders, RealPaceDst, ::testing::ValuesIn(dst_pairs),
                         [](const auto& info) { return std::string(info.param.name); });
