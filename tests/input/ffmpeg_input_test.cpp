#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/input_backend.hpp"
#include "input/ffmpeg_input.hpp"
#include "input/ffmpeg_length.hpp"
#include "input/ffmpeg_pcm.hpp"

extern "C" {
#include <libavutil/samplefmt.h>
}
#include "input_reading.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

// Two different rising tones, so that a swapped or dropped channel shows and
// no stretch of the signal repeats another (a seek cannot land on a look-alike).
std::string tones(double seconds, int rate = 44100)
{
    return "-f lavfi -i 'aevalsrc=exprs=0.5*sin(2*PI*(300+200*t)*t)|0.3*sin(2*PI*(500+150*t)*t+1):s=" +
           std::to_string(rate) +
           ":d=" + std::to_string(seconds) + "'";
}

std::string make_audio(const temp_dir& dir, const std::string& name, const std::string& codec_args,
                       double seconds = 0.6)
{
    const std::string path = dir / name;
    make_fixture("ffmpeg -v error -nostdin -y " + tones(seconds) + " " + codec_args + " " + shell_quote(path));
    return path;
}

std::string oracle_format(int kind)
{
    return kind == sample_kind_s16 ? "s16le" : kind == sample_kind_float ? "f32le" : "s32le";
}

std::string upper_extension(const std::string& path)
{
    std::string p = path;
    for (size_t i = p.rfind('.'); i < p.size(); ++i)
        p[i] = char(std::toupper(static_cast<unsigned char>(p[i])));
    return p;
}

class FfmpegInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ffmpeg_init(); }
    void TearDown() override { input_backend.close_input(1); }
    temp_dir dir;
};

struct format_case {
    const char* name;
    const char* file;
    const char* make;      // ffmpeg output arguments, or a full command with {wav} and {out}
    int kind;
    int bits;
    bool exact_total;      // the container states the exact sample count
};

const format_case format_cases[] = {
    {"wav", "a.wav", "-c:a pcm_s16le", sample_kind_s16, 16, true},
    {"wav24", "b.wav", "-c:a pcm_s24le", sample_kind_s32, 24, true},
    {"wav_float", "c.wav", "-c:a pcm_f32le", sample_kind_float, 32, true},
    {"aiff", "a.aiff", "-c:a pcm_s16be", sample_kind_s16, 16, true},
    {"ogg_vorbis", "a.ogg", "-c:a libvorbis", sample_kind_float, 32, false},
    {"mp3", "a.mp3", "-c:a libmp3lame -b:a 128k", sample_kind_float, 32, false},
    {"flac16", "a.flac", "-c:a flac -sample_fmt s16", sample_kind_s16, 16, true},
    {"flac24", "b.flac", "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24", sample_kind_s32, 24, true},
    {"ape", "a.ape", "java -jar /usr/share/java/jmac.jar c2 {wav} {out}", sample_kind_s16, 16, true},
    {"m4a_aac", "a.m4a", "-c:a aac -b:a 96k", sample_kind_float, 32, false},
    {"m4a_alac", "b.m4a", "-c:a alac -sample_fmt s16p", sample_kind_s16, 16, true},
    {"m4a_alac24", "c.m4a", "-c:a alac -sample_fmt s32p -bits_per_raw_sample 24", sample_kind_s32, 24, true},
    {"mp4_aac", "a.mp4", "-c:a aac -b:a 96k", sample_kind_float, 32, false},
    {"adts_aac", "a.aac", "-c:a aac -b:a 96k -f adts", sample_kind_float, 32, false},
};

std::string make_case(const temp_dir& dir, const format_case& c)
{
    std::string make = c.make;
    const size_t wav = make.find("{wav}");
    if (wav == std::string::npos)
        return make_audio(dir, c.file, make);
    const std::string source = make_audio(dir, std::string(c.file) + ".wav", "-c:a pcm_s16le");
    make.replace(wav, 5, shell_quote(source));
    make.replace(make.find("{out}"), 5, shell_quote(dir / c.file));
    make_fixture(make);
    return dir / c.file;
}

class FfmpegFormats : public FfmpegInput, public ::testing::WithParamInterface<format_case> {};

TEST_P(FfmpegFormats, DeliversExactlyWhatTheFfmpegToolDecodesInBothCases)
{
    const format_case& c = GetParam();
    const std::string lower = make_case(dir, c);
    const std::string upper = upper_extension(lower);
    make_fixture("cp " + shell_quote(lower) + " " + shell_quote(upper));
    const bytes_t expected = ffmpeg_decode(lower, oracle_format(c.kind));
    ASSERT_GT(expected.size(), 10000u);

    for (const std::string& path : {lower, upper}) {
        SCOPED_TRACE(path);
        const int handle = open_input(path.c_str());
        ASSERT_EQ(handle, 1);
        audio_format_t f;
        ASSERT_EQ(input_backend.get_format(handle, &f), 1);
        EXPECT_EQ(f.sample_kind, c.kind);
        EXPECT_EQ(f.sample_rate, 44100);
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(f.bits_per_sample, c.bits);
        EXPECT_NEAR(input_backend.get_length(handle), 0.6, 0.06);
        const int64_t total = input_backend.get_total(handle);

        const bytes_t got = read_until_end(handle, unaligned_chunks());
        EXPECT_TRUE(got == expected) << "delivered " << got.size() << " bytes, the tool " << expected.size();
        if (c.exact_total) {
            EXPECT_EQ(total, int64_t(expected.size()));
        }
        uint8_t byte = 0;
        EXPECT_EQ(input_backend.read_data(handle, &byte, 1), -1);
        EXPECT_EQ(input_backend.read_data(handle, &byte, 0), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(All, FfmpegFormats, ::testing::ValuesIn(format_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FfmpegInput, PlaysTheAudioStreamWhenItIsNotStreamZeroWithThatStreamsLength)
{
    // Two seconds of video first, 0.4 s of audio second: the container lasts
    // two seconds, the audio stream 0.4.
    const std::string path = dir / "video_first.mp4";
    make_fixture("ffmpeg -v error -nostdin -y -f lavfi -i color=c=black:s=16x16:d=2:r=5 " + tones(0.4) +
                 " -map 0:v -map 1:a -c:v mpeg4 -c:a alac -sample_fmt s16p " + shell_quote(path));
    const int handle = open_input(path.c_str());
    ASSERT_EQ(handle, 1);
    EXPECT_NEAR(input_backend.get_length(handle), 0.4, 0.01);
    EXPECT_EQ(read_until_end(handle, unaligned_chunks()), ffmpeg_decode(path, "s16le"));
}

TEST_F(FfmpegInput, FailuresReturnHandleZeroAndPrintNothing)
{
    const std::string video = dir / "video.mp4";
    make_fixture("ffmpeg -v error -nostdin -y -f lavfi -i color=c=black:s=16x16:d=1:r=5 -c:v mpeg4 " +
                 shell_quote(video));
    // 8-bit and double samples have no place in the delivered layouts.
    const std::string u8 = make_audio(dir, "u8.wav", "-c:a pcm_u8");
    const std::string f64 = make_audio(dir, "f64.wav", "-c:a pcm_f64le");
    const std::string text = dir / "station.RAD";  // only ".rad" names a radio file
    write_file(text, "http://127.0.0.1:9/\n");
    const std::string garbage = dir / "noise.mp3";
    write_file(garbage, std::string(5000, '\x5a'));

    for (const std::string& path : {video, u8, f64, text, garbage, dir / "missing.flac"}) {
        SCOPED_TRACE(path);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int handle = open_input(path.c_str());
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(handle, 0);
        audio_format_t f{7, 7, 7, 7, 7, 7, {}};
        EXPECT_EQ(input_backend.get_format(handle, &f), 0);
        EXPECT_EQ(f.sample_rate, 7);
        EXPECT_EQ(out + err, "");
        uint8_t byte = 0;
        EXPECT_EQ(input_backend.read_data(handle, &byte, 1), -1);
    }
}

TEST_F(FfmpegInput, LengthComesFromStreamThenContainerThenOneSecond)
{
    // Piped FLAC states no sample count at all; piped NUT only a container
    // duration (estimated from its index).
    const std::string no_duration = dir / "piped.flac";
    make_fixture("ffmpeg -v error -nostdin -y " + tones(0.5) + " -c:a flac -sample_fmt s16 -f flac - > " +
                 shell_quote(no_duration));
    const std::string container_only = dir / "piped.nut";
    make_fixture("ffmpeg -v error -nostdin -y " + tones(0.5) + " -c:a pcm_s16le -f nut - > " +
                 shell_quote(container_only));

    ASSERT_EQ(open_input(no_duration.c_str()), 1);
    EXPECT_EQ(input_backend.get_length(1), 1.0);
    EXPECT_EQ(input_backend.get_total(1), 44100 * 4);
    EXPECT_EQ(read_until_end(1, unaligned_chunks()), ffmpeg_decode(no_duration, "s16le"));

    ASSERT_EQ(open_input(container_only.c_str()), 1);
    const double length = input_backend.get_length(1);
    EXPECT_GT(length, 0.4);
    EXPECT_LT(length, 0.6);
    EXPECT_EQ(input_backend.get_total(1) % 4, 0);
}

TEST_F(FfmpegInput, TotalCountsEveryFrameOfAFileThatIsNotAWholeMillisecond)
{
    // 32,237 frames are 730.99 ms: counted from whole milliseconds the total
    // would stop 44 frames short.
    const std::string path = dir / "short.flac";
    make_fixture("ffmpeg -v error -nostdin -y " + tones(1.0) + " -af atrim=end_sample=32237 -c:a flac -sample_fmt s16 " +
                 shell_quote(path));
    ASSERT_EQ(open_input(path.c_str()), 1);
    EXPECT_EQ(input_backend.get_length(1), 0.730);
    EXPECT_EQ(input_backend.get_total(1), 32237 * 4);
    EXPECT_EQ(read_until_end(1, unaligned_chunks()).size(), 32237u * 4);
}

TEST_F(FfmpegInput, FirstReadStartsWithTheFrameDecodedAtOpenAndSeekDropsPendingBytes)
{
    const std::string path = make_audio(dir, "seek.wav", "-c:a pcm_s16le", 2.0);
    const bytes_t all = ffmpeg_decode(path, "s16le");
    ASSERT_EQ(open_input(path.c_str()), 1);
    bytes_t head(10);
    ASSERT_EQ(input_backend.read_data(1, head.data(), 10), 10);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), all.begin()));

    ASSERT_EQ(input_backend.seek_to(44100), 1);
    bytes_t after(4096);
    ASSERT_EQ(input_backend.read_data(1, after.data(), 4096), 4096);
    // Linear PCM seeks to the exact frame: one second in.
    EXPECT_EQ(find_bytes(all, after), 44100 * 4);

    ASSERT_EQ(input_backend.seek_to(11025), 1);
    const bytes_t rest = read_until_end(1, unaligned_chunks());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + 11025 * 4, all.end()));
    EXPECT_EQ(rest.size(), all.size() - 11025 * 4);
}

TEST_F(FfmpegInput, SeekInACompressedFileResumesNearTheTarget)
{
    const std::string path = make_audio(dir, "seek.flac", "-c:a flac -sample_fmt s16", 3.0);
    const bytes_t all = ffmpeg_decode(path, "s16le");
    ASSERT_EQ(open_input(path.c_str()), 1);
    ASSERT_EQ(input_backend.seek_to(88200), 1);
    bytes_t after(4096);
    ASSERT_EQ(input_backend.read_data(1, after.data(), 4096), 4096);
    const long long at = find_bytes(all, after);
    ASSERT_GE(at, 0);
    // Within one FLAC block (4,608 frames) of two seconds.
    EXPECT_NEAR(double(at / 4), 88200.0, 4608.0);
}

TEST_F(FfmpegInput, TitleLineHoldsYearArtistAlbumAndTitle)
{
    struct title_case {
        const char* tags;
        const char* expected;
    } cases[] = {
        {"-metadata title=Song -metadata artist=Band -metadata album=Record -metadata date=2021",
         "2021   Band   Record   Song"},
        {"-metadata title=Song -metadata album=Record", "      Record   Song"},
        {"-metadata artist=Band -metadata album=Record", ""},
    };
    for (const title_case& c : cases) {
        SCOPED_TRACE(c.tags);
        const std::string path = make_audio(dir, "tagged.flac", std::string("-c:a flac ") + c.tags, 0.2);
        ASSERT_EQ(open_input(path.c_str()), 1);
        EXPECT_STREQ(title_line, c.expected);
    }
}

TEST_F(FfmpegInput, ReportsBitrate)
{
    const std::string path = make_audio(dir, "a.wav", "-c:a pcm_s16le", 0.2);
    ASSERT_EQ(open_input(path.c_str()), 1);
    float kbps = 0;
    EXPECT_EQ(input_backend.get_bitrate(1, 0, &kbps), 1);
    EXPECT_EQ(kbps, 1411.0f);
}

TEST(FfmpegLength, LengthAndTotalFollowTheBestStatedDuration)
{
    struct length_case {
        const char* name;
        ffmpeg_duration_facts facts;
        int64_t length_ms;
        int64_t total_bytes;
    } cases[] = {
        // 32,237 frames at 1/44100: 730 ms shown, every frame counted.
        {"stream", {1, 44100, 32237, 999'000, false, 44100, 2, 2}, 730, 32237 * 4},
        // MP3-style time base 1/14,112,000: 1.5 s is 66,150 frames exactly.
        {"fine time base", {1, 14'112'000, 21'168'000, 0, false, 44100, 2, 4}, 1500, 66150 * 8},
        // A duration between two frames rounds up to the next whole frame.
        {"between frames", {1, 1'000'000, 10, 0, false, 44100, 1, 2}, 0, 1 * 2},
        {"container", {0, 0, 0, 2'500'001, false, 48000, 6, 4}, 2500, 120001 * 24},
        {"no time base", {0, 44100, 5000, 0, false, 44100, 2, 2}, 1000, 44100 * 4},
        {"nothing stated", {1, 44100, -1, -1, false, 96000, 2, 4}, 1000, 96000 * 8},
        {"radio", {1, 44100, 0, 0, true, 44100, 2, 4}, radio_length_ms, 356'400LL * 44100 * 8},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.name);
        const ffmpeg_length_t got = ffmpeg_length(c.facts);
        EXPECT_EQ(got.length_ms, c.length_ms);
        EXPECT_EQ(got.total_bytes, c.total_bytes);
    }
}

TEST(FfmpegSampleLayouts, OnlySixteenThirtyTwoAndFloatAreTaken)
{
    struct layout_case {
        AVSampleFormat format;
        bool taken;
        int kind;
        int bytes;
        bool planar;
    } cases[] = {
        {AV_SAMPLE_FMT_S16, true, 16, 2, false},  {AV_SAMPLE_FMT_S32, true, 32, 4, false},
        {AV_SAMPLE_FMT_FLT, true, -32, 4, false}, {AV_SAMPLE_FMT_S16P, true, 16, 2, true},
        {AV_SAMPLE_FMT_S32P, true, 32, 4, true},  {AV_SAMPLE_FMT_FLTP, true, -32, 4, true},
        {AV_SAMPLE_FMT_U8, false, 0, 0, false},   {AV_SAMPLE_FMT_U8P, false, 0, 0, false},
        {AV_SAMPLE_FMT_DBL, false, 0, 0, false},  {AV_SAMPLE_FMT_DBLP, false, 0, 0, false},
        {AV_SAMPLE_FMT_S64, false, 0, 0, false},  {AV_SAMPLE_FMT_S64P, false, 0, 0, false},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(av_get_sample_fmt_name(c.format));
        ffmpeg_sample_layout layout;
        ASSERT_EQ(ffmpeg_layout_for(c.format, layout), c.taken);
        if (c.taken) {
            EXPECT_EQ(layout.kind, c.kind);
            EXPECT_EQ(layout.bytes, c.bytes);
            EXPECT_EQ(layout.planar, c.planar);
        }
    }
}

}  // namespace
