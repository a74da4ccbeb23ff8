// A seek typed while a file plays in Direct Input lands on the sample the
// listener asked for, in every format family: what the device receives is
// the decode from the start up to some point, then the same decode from the
// target frame to the end, with nothing lost, repeated or shifted. Through
// the real binary at real pace, so the seek lands while the music plays.
#include <gtest/gtest.h>

#include <functional>

#include "core/media_input.hpp"
#include "core/settings.hpp"
#include "playback/reference_packing.hpp"
#include "support/dsd_stream_check.hpp"
#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"
#include "support/sacd_image_builder.hpp"

namespace {

constexpr int dsd64 = 2822400;
constexpr int dsd_frame = 4704;  // bytes per channel in 1/75 s of DSD64

// The file and what a device receives of its whole decode: PCM as 32-bit
// words, DSD as bytes interleaved by channel.
struct fixture {
    std::string path;
    bytes_t reference;
};

struct seek_case {
    const char* name;
    int dsd_mode;      // 0 PCM, 2 native DSD (read back from the device words)
    int frame_bytes;   // of `reference`: one frame of every channel
    int frames_per_s;  // of `reference`
    std::function<fixture(const std::string& music)> make;
};

// Two seconds of noise: no stretch repeats another, so a seek that lands
// one frame off shows.
fixture ffmpeg_file(const std::string& music, const std::string& name, const std::string& codec, bool lossy)
{
    const std::string path = music + "/" + name;
    const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i 'anoisesrc=d=2:c=white:r=44100:a=0.3:seed=5' "
                            "-ac 2 " + codec + " -y " + shell_quote(path);
    EXPECT_EQ(run_command(cmd), 0) << cmd;
    return {path, lossy ? reference_device_bytes(32, sample_kind_float, ffmpeg_decode(path, "f32le"))
                        : reference_device_bytes(32, sample_kind_s16, ffmpeg_decode(path, "s16le"))};
}

bytes_t two_seconds_of_dsd() { return sdm_tone(2, dsd64, int64_t(dsd64) / 8 * 2, 700.0); }

const seek_case cases[] = {
    {"Flac", 0, 8, 44100,
     [](const std::string& m) { return ffmpeg_file(m, "a.flac", "-c:a flac -sample_fmt s16", false); }},
    {"Wav", 0, 8, 44100, [](const std::string& m) { return ffmpeg_file(m, "a.wav", "-c:a pcm_s16le", false); }},
    {"Mp3", 0, 8, 44100, [](const std::string& m) { return ffmpeg_file(m, "a.mp3", "-c:a libmp3lame -q:a 4", true); }},
    {"OggVorbis", 0, 8, 44100, [](const std::string& m) { return ffmpeg_file(m, "a.ogg", "-c:a libvorbis", true); }},
    {"WavPack", 0, 8, 44100,
     [](const std::string& m) {
         const fixture wav = ffmpeg_file(m, "a.wav.tmp", "-c:a pcm_s16le -f wav", false);
         const std::string wv = m + "/a.wv";
         EXPECT_EQ(run_command("wavpack -q -y " + shell_quote(wav.path) + " -o " + shell_quote(wv) + " && rm " +
                               shell_quote(wav.path)),
                   0);
         return fixture{wv, wav.reference};
     }},
    {"WavPackDsd", 2, 2, dsd64 / 8,
     [](const std::string& m) {
         const bytes_t dsd = two_seconds_of_dsd();
         write_file(m + "/a.dsf.tmp", make_dsf(dsd));
         EXPECT_EQ(run_command("cd " + shell_quote(m) + " && mv a.dsf.tmp a_tmp.dsf && wavpack -q -y a_tmp.dsf -o a.wv"
                               " && rm a_tmp.dsf"),
                   0);
         return fixture{m + "/a.wv", dsd};
     }},
    {"Dsf", 2, 2, dsd64 / 8,
     [](const std::string& m) {
         const bytes_t dsd = two_seconds_of_dsd();
         write_file(m + "/a.dsf", make_dsf(dsd));
         return fixture{m + "/a.dsf", dsd};
     }},
    {"Dsdiff", 2, 2, dsd64 / 8,
     [](const std::string& m) {
         const bytes_t dsd = two_seconds_of_dsd();
         write_file(m + "/a.dff", make_dsdiff(dsd));
         return fixture{m + "/a.dff", dsd};
     }},
    // DST frames are the smallest unit a decoder can start at: a seek to a
    // whole second lands on a frame boundary (75 frames a second).
    {"DstDsdiff", 2, 2, dsd64 / 8,
     [](const std::string& m) {
         const bytes_t dsd = two_seconds_of_dsd();
         dsdiff_options o;
         const dst_test::stream_format format;
         for (size_t at = 0; at < dsd.size(); at += 2 * dsd_frame)
             o.dst_frames.push_back(dst_test::encode_frame({}, format, &dsd[at]));
         write_file(m + "/a.dff", make_dsdiff({}, o));
         return fixture{m + "/a.dff", dsd};
     }},
    {"SacdImage", 2, 2, dsd64 / 8,
     [](const std::string& m) {
         sacd_image_spec spec;
         sacd_area_spec area;
         area.tracks = {sacd_track_spec{150, {}}};
         spec.two_channel = area;
         const sacd_image image = build_sacd_image(spec);
         write_file(m + "/disc.iso", image.bytes);
         bytes_t dsd;
         for (const std::vector<uint8_t>& frame : image.two_channel->frames)
             dsd.insert(dsd.end(), frame.begin(), frame.end());
         return fixture{m + "/disc.iso", dsd};
     }},
};

class ExactSeek : public ::testing::TestWithParam<seek_case> {};

}  // namespace

TEST_P(ExactSeek, DirectInputSeekLandsOnTheTargetFrame)
{
    const seek_case& c = GetParam();
    player_fixture p(device_like_settings(1, c.dsd_mode));
    p.run.clocked.profile = "usb_dac";
    const fixture f = c.make(p.music);
    ASSERT_FALSE(HasFailure());
    // The only file is entry 1; a third of a second in, "1" seeks to 1 s.
    const player_result r = p.play({{"Bits per sample", 300, "1\n"}});
    EXPECT_EQ(r.err.find("Cannot play"), std::string::npos) << r.err;
    const bytes_t got = c.dsd_mode == 2 ? read_native_dsd(r.sink_all(), 2, true) : r.sink_all();
    EXPECT_EQ(check_runs(got, f.reference, {size_t(c.frames_per_s) * size_t(c.frame_bytes)}), "");
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, ExactSeek, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });
