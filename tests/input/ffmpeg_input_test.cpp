// The FFmpeg input in process: every format against the ffmpeg tool's own
// decode, lengths and totals, failures, exact seeks, titles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/media_input.hpp"
#include "ffmpeg/ffmpeg_input.hpp"
#include "ffmpeg/ffmpeg_length.hpp"
#include "ffmpeg/ffmpeg_pcm.hpp"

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
    temp_dir dir;
};

struct format_case {
    const char* name;
    const char* file;
    const char* make;      // ffmpeg output arguments, or a full command with {wav} and {out}
    int kind;
    int bits;
    bool exact_total;      // the container states the exact sample count (else the length is flagged estimated)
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
        opened_file in(path);
        ASSERT_TRUE(in.ok());
        const audio_format_t f = in->format();
        EXPECT_EQ(f.sample_kind, c.kind);
        EXPECT_EQ(f.sample_rate, 44100);
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(f.bits_per_sample, c.bits);
        EXPECT_EQ((f.flags & stream_length_estimated) != 0, !c.exact_total);
        EXPECT_EQ(f.flags & stream_live, 0);
        EXPECT_NEAR(in->length_seconds(), 0.6, 0.06);
        const int64_t total = in->total_bytes();

        const bytes_t got = read_until_end(*in, unaligned_chunks());
        EXPECT_TRUE(got == expected) << "delivered " << got.size() << " bytes, the tool " << expected.size();
        if (c.exact_total) {
            EXPECT_EQ(total, int64_t(expected.size()));
        }
        uint8_t byte = 0;
        EXPECT_EQ(in->read(&byte, 1), -1);
        EXPECT_EQ(in->read(&byte, 0), 0);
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
    opened_file in(path);
    ASSERT_TRUE(in.ok());
    EXPECT_NEAR(in->length_seconds(), 0.4, 0.01);
    EXPECT_EQ(read_until_end(*in, unaligned_chunks()), ffmpeg_decode(path, "s16le"));
}

TEST_F(FfmpegInput, FailuresGiveNoInputAndPrintNothing)
{
    const std::string video = dir / "video.mp4";
    make_fixture("ffmpeg -v error -nostdin -y -f lavfi -i color=c=black:s=16x16:d=1:r=5 -c:v mpeg4 " +
                 shell_quote(video));
    // 8-bit and double samples have no place in the delivered layouts.
    const std::string u8 = make_audio(dir, "u8.wav", "-c:a pcm_u8");
    const std::string f64 = make_audio(dir, "f64.wav", "-c:a pcm_f64le");
    const std::string text = dir / "station.RAD";  // a station that refuses the connection
    write_file(text, "http://127.0.0.1:9/\n");
    const std::string garbage = dir / "noise.mp3";
    write_file(garbage, std::string(5000, '\x5a'));

    for (const std::string& path : {video, u8, f64, text, garbage, dir / "missing.flac"}) {
        SCOPED_TRACE(path);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const opened_file in(path);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(in.ok());
        EXPECT_FALSE(in.opened().failure.ok());
        EXPECT_EQ(out + err, "");
    }
}

TEST_F(FfmpegInput, LengthsThatAreEstimatesAreFlaggedAndNeverCutTheAudio)
{
    // A FLAC written to a pipe has no sample count at all; a piped NUT only a
    // container duration (from its index); a VBR MP3 without a Xing header
    // only FFmpeg's guess from the bit rate of its first frames, which a loud
    // start (noise at 256 kbit/s and more) makes shorter than the three
    // seconds the quiet rest at 32 kbit/s lasts.
    const std::string piped_flac = dir / "piped.flac";
    make_fixture("ffmpeg -v error -nostdin -y " + tones(2.0) + " -c:a flac -sample_fmt s16 -f flac - > " +
                 shell_quote(piped_flac));
    const std::string piped_nut = dir / "piped.nut";
    make_fixture("ffmpeg -v error -nostdin -y " + tones(0.5) + " -c:a pcm_s16le -f nut - > " + shell_quote(piped_nut));
    const std::string loud_start = dir / "loud_start.mp3";
    make_fixture("ffmpeg -v error -nostdin -y -f lavfi -i "
                 "'aevalsrc=exprs=if(lt(t\\,0.3)\\,0.9*(2*random(0)-1)\\,0.002*sin(2*PI*440*t)):s=44100:d=3' "
                 "-ac 2 -c:a libmp3lame -q:a 0 -write_xing 0 " + shell_quote(loud_start));

    struct length_case {
        std::string path;
        const char* format;
        double min_s, max_s;  // the length FFmpeg's facts lead to
    } cases[] = {
        // Guessed from the file's size at its first frame's compression.
        {piped_flac, "s16le", 1.5, 2.5},
        {piped_nut, "s16le", 0.4, 0.6},
        {loud_start, "f32le", 0.5, 2.6},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.path);
        const bytes_t expected = ffmpeg_decode(c.path, c.format);
        opened_file in(c.path);
        ASSERT_TRUE(in.ok());
        const audio_format_t f = in->format();
        EXPECT_NE(f.flags & stream_length_estimated, 0);
        EXPECT_GE(in->length_seconds(), c.min_s);
        EXPECT_LE(in->length_seconds(), c.max_s);
        EXPECT_EQ(in->total_bytes() % (f.channels * (f.sample_kind == sample_kind_s16 ? 2 : 4)), 0);
        // Every sample to the decoder's end, whatever the total said.
        const bytes_t got = read_until_end(*in, unaligned_chunks());
        EXPECT_TRUE(got == expected) << got.size() << " bytes against " << expected.size();
    }
}

TEST_F(FfmpegInput, TotalCountsEveryFrameOfAFileThatIsNotAWholeMillisecond)
{
    // 32,237 frames are 730.99 ms: counted from whole milliseconds the total
    // would stop 44 frames short.
    const std::string path = dir / "short.flac";
    make_fixture("ffmpeg -v error -nostdin -y " + tones(1.0) + " -af atrim=end_sample=32237 -c:a flac -sample_fmt s16 " +
                 shell_quote(path));
    opened_file in(path);
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(in->length_seconds(), 0.730);
    EXPECT_EQ(in->total_bytes(), 32237 * 4);
    EXPECT_EQ(read_until_end(*in, unaligned_chunks()).size(), 32237u * 4);
}

TEST_F(FfmpegInput, FirstReadStartsWithTheFrameDecodedAtOpenAndSeekDropsPendingBytes)
{
    const std::string path = make_audio(dir, "seek.wav", "-c:a pcm_s16le", 2.0);
    const bytes_t all = ffmpeg_decode(path, "s16le");
    opened_file in(path);
    ASSERT_TRUE(in.ok());
    bytes_t head(10);
    ASSERT_EQ(in->read(head.data(), 10), 10);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), all.begin()));

    ASSERT_TRUE(in->seek(44100).ok());
    bytes_t after(4096);
    ASSERT_EQ(in->read(after.data(), 4096), 4096);
    // Linear PCM seeks to the exact frame: one second in.
    EXPECT_EQ(find_bytes(all, after), 44100 * 4);

    ASSERT_TRUE(in->seek(11025).ok());
    const bytes_t rest = read_until_end(*in, unaligned_chunks());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + 11025 * 4, all.end()));
    EXPECT_EQ(rest.size(), all.size() - 11025 * 4);
}

// Seeks against the ffmpeg tool's decode from the start: after seek_to(n)
// the first sample delivered is sample n of that decode, whatever the
// container's seek index (a FLAC seek table or none, an MP3's Xing table of
// contents, its CBR arithmetic or nothing, Ogg's bisection over granule
// positions, an MP4 sample table) and whatever the decoder trims at the
// start (LAME's priming, which an MPEG-2 MP3 trims across two frames; the
// AAC priming an MP4 edit list removes). Lossy decoders are run from a
// second before the target, which makes their samples bit-exact too, with
// one exception: FFmpeg's AAC decoder fills bands the encoder marked as
// noise (PNS) from a generator whose state a decode from the start has
// advanced differently, so there the position is found by matching and the
// samples differ by that noise only.
TEST_F(FfmpegInput, SeekLandsOnTheExactSampleOfADecodeFromTheStart)
{
    struct seek_case {
        const char* name;
        const char* make;  // ffmpeg output arguments; ending in " -": written to a pipe
        int kind;
        bool bit_exact;
    } cases[] = {
        {"wav", "-c:a pcm_s16le -f wav", sample_kind_s16, true},
        {"flac with seek table", "-c:a flac -sample_fmt s16 -f flac", sample_kind_s16, true},
        {"flac from a pipe", "-c:a flac -sample_fmt s16 -f flac -", sample_kind_s16, true},
        {"m4a alac", "-c:a alac -sample_fmt s16p -f ipod", sample_kind_s16, true},
        // Monkey's Audio: several frames from one packet, only the first
        // with a timestamp.
        {"ape", "ape", sample_kind_s16, true},
        {"mp3 cbr", "-c:a libmp3lame -b:a 128k -f mp3", sample_kind_float, true},
        {"mp3 vbr", "-c:a libmp3lame -q:a 4 -f mp3", sample_kind_float, true},
        {"mp3 without xing", "-c:a libmp3lame -q:a 4 -write_xing 0 -f mp3", sample_kind_float, true},
        {"mp3 mpeg-2 mono", "-ac 1 -ar 22050 -c:a libmp3lame -q:a 9 -f mp3", sample_kind_float, true},
        {"ogg vorbis", "-c:a libvorbis -f ogg", sample_kind_float, true},
        {"m4a aac", "-c:a aac -aac_pns 0 -b:a 96k -f ipod", sample_kind_float, true},
        {"m4a aac with noise bands", "-c:a aac -b:a 96k -f ipod", sample_kind_float, false},
    };
    for (const seek_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "seek.audio";
        const std::string make = c.make;
        const bool piped = make.size() > 2 && make.compare(make.size() - 2, 2, " -") == 0;
        if (make == "ape") {
            const std::string wav = make_audio(dir, "seek.wav", "-c:a pcm_s16le", 2.5);
            make_fixture("java -jar /usr/share/java/jmac.jar c2 " + shell_quote(wav) + " " + shell_quote(path));
        } else {
            make_fixture("ffmpeg -v error -nostdin -y " + tones(2.5) + " " + make + (piped ? " > " : " ") +
                         shell_quote(path));
        }
        const bytes_t all = ffmpeg_decode(path, oracle_format(c.kind));
        opened_file in(path);
        ASSERT_TRUE(in.ok());
        const audio_format_t f = in->format();
        const int64_t frame_bytes = int64_t(f.channels) * (c.kind == sample_kind_s16 ? 2 : 4);
        const int64_t frames = int64_t(all.size()) / frame_bytes;
        bytes_t head(4096);
        ASSERT_EQ(in->read(head.data(), int(head.size())), int(head.size()));

        // Forward, back, to the start, across frame boundaries; the last one
        // reads to the end (which closes the input).
        for (const int64_t n : {int64_t(30001), int64_t(4609), int64_t(1), int64_t(0), int64_t(1152),
                                int64_t(f.sample_rate) + 4607, frames - 3000}) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(in->seek(n).ok());
            const bool last = n == frames - 3000;
            const bytes_t got = last ? read_until_end(*in, unaligned_chunks()) : [&] {
                bytes_t b(size_t(2048 * frame_bytes));
                EXPECT_EQ(in->read(b.data(), int(b.size())), int(b.size()));
                return b;
            }();
            const auto expected = all.begin() + n * frame_bytes;
            ASSERT_LE(int64_t(got.size()), int64_t(all.end() - expected));
            if (last) {
                EXPECT_EQ(int64_t(got.size()), int64_t(all.end() - expected));
            }
            if (c.bit_exact) {
                EXPECT_TRUE(std::equal(got.begin(), got.end(), expected));
                continue;
            }
            // The offset at which the delivered floats come closest to the
            // decode from the start must be 0, and there they differ only
            // by noise far below the signal.
            auto distance = [&](int64_t offset) {
                double d = 0;
                for (size_t i = 0; i + 4 <= got.size(); i += 4) {
                    float a, b;
                    std::memcpy(&a, got.data() + i, 4);
                    std::memcpy(&b, &*(expected + offset * frame_bytes) + i, 4);
                    d = std::max(d, std::fabs(double(a) - b));
                }
                return d;
            };
            int64_t best = 0;
            for (int64_t offset = -std::min<int64_t>(n, 1500); offset <= 1500; ++offset)
                if ((n + offset) * frame_bytes + int64_t(got.size()) <= int64_t(all.size()) &&
                    distance(offset) < distance(best))
                    best = offset;
            EXPECT_EQ(best, 0);
            EXPECT_LT(distance(0), 0.05);
        }
    }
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
        const opened_file in(path);
        ASSERT_TRUE(in.ok());
        EXPECT_EQ(in.opened().title, c.expected);
        EXPECT_EQ(title_line.get(), c.expected);
    }
}

TEST_F(FfmpegInput, ReportsBitrate)
{
    const std::string path = make_audio(dir, "a.wav", "-c:a pcm_s16le", 0.2);
    const opened_file in(path);
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(in->bitrate_kbps(), 1411.0f);
}

TEST(FfmpegLength, LengthAndTotalFollowTheBestStatedDurationAndSayWhetherItIsExact)
{
    auto facts = [](int num, int den, int64_t stream, int64_t container_us, int rate, int channels, int bytes) {
        ffmpeg_duration_facts f;
        f.time_base_num = num;
        f.time_base_den = den;
        f.stream_duration = stream;
        f.container_duration_us = container_us;
        f.sample_rate = rate;
        f.channels = channels;
        f.bytes_per_sample = bytes;
        f.duration_stated = true;
        f.exact_codec = true;
        return f;
    };
    auto with = [](ffmpeg_duration_facts f, auto change) {
        change(f);
        return f;
    };
    const ffmpeg_duration_facts flac = facts(1, 44100, 32237, 999'000, 44100, 2, 2);
    const ffmpeg_duration_facts unknown = facts(1, 44100, -1, -1, 44100, 2, 2);
    struct length_case {
        const char* name;
        ffmpeg_duration_facts facts;
        int64_t length_ms;
        int64_t total_bytes;
        bool estimated;
    } cases[] = {
        // 32,237 frames at 1/44100: 730 ms shown, every frame counted.
        {"stream", flac, 730, 32237 * 4, false},
        {"lossy codec", with(flac, [](auto& f) { f.exact_codec = false; }), 730, 32237 * 4, true},
        {"from a bit rate", with(flac, [](auto& f) { f.duration_stated = false; }), 730, 32237 * 4, true},
        // MP3-style time base 1/14,112,000: 1.5 s is 66,150 frames exactly.
        {"fine time base", facts(1, 14'112'000, 21'168'000, 0, 44100, 2, 4), 1500, 66150 * 8, false},
        // A duration between two frames rounds up to the next whole frame.
        {"between frames", facts(1, 1'000'000, 10, 0, 44100, 1, 2), 0, 1 * 2, false},
        {"container", facts(0, 0, 0, 2'500'001, 48000, 6, 4), 2500, 120001 * 24, true},
        {"no time base", facts(0, 44100, 5000, 0, 44100, 2, 2), 1000, 44100 * 4, true},
        {"nothing stated", unknown, 1000, 44100 * 4, true},
        // 2 MB compressed like a first frame of 4,608 frames in 10,000
        // bytes: 921,600 frames.
        {"file size",
         with(unknown, [](auto& f) { f.file_bytes = 2'000'000, f.probe_bytes = 10'000, f.probe_frames = 4608; }),
         20898, 921'600 * 4, true},
        // A first frame of silence in 20 bytes would make hours of it: held
        // to eight times the file's size once decoded.
        {"file size of a silent start",
         with(unknown, [](auto& f) { f.file_bytes = 2'000'000, f.probe_bytes = 20, f.probe_frames = 4608; }),
         90703, 16'000'000, true},
        {"radio", with(unknown, [](auto& f) { f.radio = true, f.file_bytes = 5000, f.probe_bytes = 50, f.probe_frames = 1152; }),
         radio_length_ms, 356'400LL * 44100 * 4, true},
        {"radio stating a duration", with(flac, [](auto& f) { f.radio = true; }), 730, 32237 * 4, true},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.name);
        const ffmpeg_length_t got = ffmpeg_length(c.facts);
        EXPECT_EQ(got.length_ms, c.length_ms);
        EXPECT_EQ(got.total_bytes, c.total_bytes);
        EXPECT_EQ(got.estimated, c.estimated);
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

