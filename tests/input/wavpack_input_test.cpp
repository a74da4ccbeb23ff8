// The WavPack input in process: PCM of every container against wvunpack,
// titles, embedded cue sheets, failures, and DSD as bytes or as PCM.
#include <gtest/gtest.h>
#include <wavpack/wavpack.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/media_input.hpp"
#include "dsd/dsdpcm_engine.hpp"
#include "library/cue_sheet.hpp"
#include "input_reading.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"
#include "wavpack_fixtures.hpp"

namespace {

// Sizes that are whole frames of no layout here: each read delivers the
// whole frames that fit; the largest spans several 25,088-frame chunks.
const std::vector<int> wavpack_chunks{100003, 4099, 37, 250001, 65};

uint32_t word_at(const bytes_t& b, size_t i)
{
    uint32_t w;
    std::memcpy(&w, b.data() + 4 * i, 4);
    return w;
}

class WavpackInput : public ::testing::Test {
protected:
    // 1 when the file opens (it is then input()), 0 when it does not.
    int open(const std::string& path, int dsd_mode = 0, int dsd_pcm_rate = 44100)
    {
        input_request request;
        request.plan.carrier = dsd_carrier(dsd_mode);
        request.plan.dsd_pcm_rate = dsd_pcm_rate;
        in_.reset();
        in_.emplace(path, request);
        return in_->ok() ? 1 : 0;
    }

    media_input& input() { return **in_; }
    audio_format_t format() { return input().format(); }

    std::string pcm_file(const std::string& name, int channels, int bits, double seconds = 1.5,
                         const std::vector<std::string>& tags = {})
    {
        const int frames = int(44100 * seconds);
        write_wav(dir / (name + ".wav"), channels, 44100, bits, test_tones(channels, 44100, frames));
        wavpack_pack(dir / (name + ".wav"), dir / (name + ".wv"), tags);
        return dir / (name + ".wv");
    }

    std::string dsd_file(const std::string& name, int channels, int bytes_per_channel)
    {
        return make_dsd_wavpack(dir.path(), name, channels, bytes_per_channel);
    }

    temp_dir dir;
    std::optional<opened_file> in_;
};

// wvunpack's raw samples (container bytes each, 8-bit ones unsigned) placed
// at the top of the delivered sample of `delivered` bytes.
bytes_t at_top(const bytes_t& raw, int container, int delivered)
{
    bytes_t out;
    for (size_t i = 0; i + size_t(container) <= raw.size(); i += size_t(container)) {
        out.insert(out.end(), size_t(delivered - container), 0);
        out.insert(out.end(), raw.begin() + long(i), raw.begin() + long(i) + container);
        if (container == 1)
            out.back() ^= 0x80;
    }
    return out;
}

// Every layout of valid bits in a container that libwavpack hands back:
// its values are sized to the container, so the delivered sample must take
// them from there, whatever the valid bits say.
TEST_F(WavpackInput, EverySampleLayoutDeliversWvunpacksSamplesAtTheTopOfTheWord)
{
    struct pcm_case {
        int channels, valid, container;
        bool extensible;
        int kind;
    } cases[] = {
        {2, 8, 8, false, 16},   {2, 12, 16, true, 16},  {2, 16, 16, false, 16}, {6, 16, 16, false, 16},
        {2, 8, 16, true, 16},   {2, 16, 24, true, 32},  {2, 20, 24, true, 32},  {2, 24, 24, false, 32},
        {1, 24, 24, false, 32}, {2, 24, 32, true, 32},  {2, 32, 32, false, 32},
    };
    for (const pcm_case& c : cases) {
        const std::string name = std::to_string(c.channels) + "ch_" + std::to_string(c.valid) + "in" +
                                 std::to_string(c.container);
        SCOPED_TRACE(name);
        wav_layout l;
        l.channels = c.channels;
        l.valid_bits = c.valid;
        l.container_bits = c.container;
        l.extensible = c.extensible;
        write_file(dir / (name + ".wav"), make_wav(l, test_tones(c.channels, 44100, 66150)));
        wavpack_pack(dir / (name + ".wav"), dir / (name + ".wv"));
        ASSERT_EQ(open(dir / (name + ".wv")), 1);
        const audio_format_t f = format();
        EXPECT_EQ(f.sample_rate, 44100);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.bits_per_sample, c.valid);
        EXPECT_EQ(format().sample_kind, c.kind);
        EXPECT_DOUBLE_EQ(input().length_seconds(), 1.5);
        const bytes_t expected = at_top(wvunpack_raw(dir / (name + ".wv")), c.container / 8, c.kind / 8);
        EXPECT_EQ(input().total_bytes(), int64_t(expected.size()));
        const bytes_t got = read_until_end(input(), wavpack_chunks);
        EXPECT_TRUE(got == expected) << got.size() << " bytes against " << expected.size();
        uint8_t byte[8];
        EXPECT_EQ(input().read(byte, 8), -1);
        EXPECT_EQ(input().read(byte, 0), 0);
    }
}

TEST_F(WavpackInput, FloatFilesDeliverTheirFloatsUnchanged)
{
    const std::vector<double> samples{1.0, -1.0, 0.5, 2.0, -3.0, 1.5 / 8388608, 0.0, -0.25};
    write_wav(dir / "f.wav", 1, 44100, 32, samples, true);
    wavpack_pack(dir / "f.wav", dir / "f.wv");
    ASSERT_EQ(open(dir / "f.wv"), 1);
    EXPECT_EQ(format().bits_per_sample, 32);
    EXPECT_EQ(format().sample_kind, sample_kind_float);
    const bytes_t got = read_until_end(input(), wavpack_chunks);
    ASSERT_EQ(got.size(), 4 * samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        float f;
        std::memcpy(&f, got.data() + 4 * i, 4);
        EXPECT_EQ(f, float(samples[i]));
    }
}

TEST_F(WavpackInput, SeekGoesToTheSampleAtThatTime)
{
    const std::string wv = pcm_file("seek", 2, 16, 2.0);
    const bytes_t all = wvunpack_raw(wv);
    ASSERT_EQ(open(wv), 1);
    bytes_t head(400);
    ASSERT_EQ(input().read(head.data(), 400), 400);
    EXPECT_TRUE(input().seek(22050).ok());
    const bytes_t rest = read_until_end(input(), wavpack_chunks);
    ASSERT_EQ(rest.size(), all.size() - 22050 * 4);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + 22050 * 4));
}

TEST_F(WavpackInput, TitleLineJoinsTheTagsThatArePresent)
{
    struct title_case {
        std::vector<std::string> tags;
        const char* expected;
    } cases[] = {
        {{"title=Song", "artist=Band", "album=Record", "year=2019"}, "2019 - Band - Record - Song"},
        {{"title=Song", "album=Record"}, "Record - Song"},
        {{"artist=Band", "album=Record"}, ""},
    };
    for (const title_case& c : cases) {
        SCOPED_TRACE(c.expected);
        ASSERT_EQ(open(pcm_file("tagged", 2, 16, 0.1, c.tags)), 1);
        EXPECT_EQ(title_line.get(), c.expected);
    }
}

std::string cue_text(const std::vector<std::string>& index_times)
{
    std::string text = "PERFORMER \"Band\"\nTITLE \"Record\"\nFILE \"x.wav\" WAVE\n";
    for (size_t i = 0; i < index_times.size(); ++i)
        text += "  TRACK 0" + std::to_string(i + 1) + " AUDIO\n    TITLE \"Track " + std::to_string(i + 1) +
                "\"\n    INDEX 01 " + index_times[i] + "\n";
    return text;
}

TEST_F(WavpackInput, EmbeddedCueSheetIsParsedOnlyWhenTheFileDiffersFromTheLastParsed)
{
    write_file(dir / "a.cue", cue_text({"00:00:00", "00:01:00"}));
    write_file(dir / "b.cue", cue_text({"00:00:00", "00:01:00", "00:01:15"}));
    const std::string a = pcm_file("a", 2, 16, 1.5, {"cuesheet=@" + dir / "a.cue"});
    const std::string b = pcm_file("b", 2, 16, 1.5, {"cuesheet=@" + dir / "b.cue"});
    const std::string plain = pcm_file("plain", 2, 16, 0.2);
    using starts = std::vector<int64_t>;  // cue frames

    cue_clear();
    ASSERT_EQ(open(a), 1);
    EXPECT_EQ(cue_sheet.cue_track_starts, (starts{0, 75}));
    EXPECT_EQ(cue_sheet.track_names.size(), 2u);

    // Another sheet loaded meanwhile (here: none) is left alone by a second open.
    cue_clear();
    ASSERT_EQ(open(a), 1);
    EXPECT_EQ(cue_sheet.cue_track_starts, starts{});
    // A file without the tag neither parses nor counts as the last parsed.
    ASSERT_EQ(open(plain), 1);
    ASSERT_EQ(open(a), 1);
    EXPECT_EQ(cue_sheet.cue_track_starts, starts{});

    ASSERT_EQ(open(b), 1);
    EXPECT_EQ(cue_sheet.cue_track_starts, (starts{0, 75, 90}));
    ASSERT_EQ(open(a), 1);
    EXPECT_EQ(cue_sheet.cue_track_starts, (starts{0, 75}));
}

TEST_F(WavpackInput, MoreThanEightChannelsAndBrokenFilesFail)
{
    const std::string nine = pcm_file("nine", 9, 16, 0.1);
    const std::string eight = pcm_file("eight", 8, 16, 0.1);
    write_file(dir / "junk.wv", std::string(3000, 'w'));
    EXPECT_EQ(open(eight), 1);
    for (const std::string& path : {nine, dir / "junk.wv", dir / "missing.WV"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(open(path), 0);
    }
}

TEST_F(WavpackInput, EightBitPcmIsNotMistakenForDsd)
{
    write_wav(dir / "u8.wav", 2, 44100, 8, test_tones(2, 44100, 4410));
    wavpack_pack(dir / "u8.wav", dir / "u8.wv");
    ASSERT_EQ(open(dir / "u8.wv", 1), 1);
    const audio_format_t f = format();
    EXPECT_EQ(f.sample_rate, 44100);
    EXPECT_EQ(f.bits_per_sample, 8);
}

// ---------------------------------------------------------------- DSD

constexpr int dsd_bytes = 4096 * 10 + 123;  // per channel, about 0.12 s of DSD64

// DoP and native DSD both leave the backend as wvunpack's DSD bytes at the
// DSD rate: the device's packing is the playback's.
TEST_F(WavpackInput, DsdModesDeliverWvunpacksBytesAtTheDsdRate)
{
    for (int channels : {2, 1}) {
        const std::string wv = dsd_file("dsd" + std::to_string(channels), channels, dsd_bytes);
        const bytes_t dsd = wvunpack_raw(wv);
        for (int mode : {1, 2}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, mode " + std::to_string(mode));
            ASSERT_EQ(open(wv, mode), 1);
            const audio_format_t f = format();
            EXPECT_EQ(f.sample_rate, 2822400);
            EXPECT_EQ(f.channels, channels);
            EXPECT_EQ(f.bits_per_sample, 1);
            EXPECT_EQ(f.sample_kind, sample_kind_dsd);
            EXPECT_EQ(input().total_bytes(), int64_t(dsd.size()));
            // Odd byte counts per read, as a device asking for what it can take.
            const bytes_t got = read_until_end(input(), {3 * channels, channels, 7 * channels + 1, 4001 * channels});
            EXPECT_TRUE(got == dsd) << got.size() << " bytes against " << dsd.size();
        }
    }
}

TEST_F(WavpackInput, DsdSeekLandsOnTheByteAtThatTime)
{
    const std::string wv = dsd_file("seek", 2, dsd_bytes);
    const bytes_t dsd = wvunpack_raw(wv);
    ASSERT_EQ(open(wv, 1), 1);
    bytes_t bytes(6);
    ASSERT_EQ(input().read(bytes.data(), 6), 6);
    // Frames of DSD are bytes of every channel: 35,281 is 100 ms and one byte.
    const size_t at = 35281;
    EXPECT_TRUE(input().seek(int64_t(at)).ok());
    ASSERT_EQ(input().read(bytes.data(), 4), 4);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4, dsd.begin() + long(at) * 2));
}

// In PCM mode WavPack DSD goes through the conversion of every DSD source:
// at the chosen rate and with the same gain, its words those of the engine
// fed wvunpack's DSD bytes. A DSD mode with more than two channels is PCM
// too.
TEST_F(WavpackInput, DsdReadAsPcmIsConvertedAtTheChosenRateAsDsfIs)
{
    struct pcm_dsd_case {
        int channels;
        int dsd_mode;
        int rate;
    } cases[] = {{2, 0, 44100}, {2, 0, 352800}, {6, 1, 176400}, {1, 0, 88200}};
    for (const pcm_dsd_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, DSD mode " + std::to_string(c.dsd_mode) + ", " +
                     std::to_string(c.rate));
        const std::string wv = dsd_file("pcm" + std::to_string(c.channels), c.channels, dsd_bytes);
        ASSERT_EQ(open(wv, c.dsd_mode, c.rate), 1);
        const audio_format_t f = format();
        EXPECT_EQ(f.sample_rate, c.rate);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.bits_per_sample, 24);
        EXPECT_EQ(f.sample_kind, sample_kind_s32);
        EXPECT_EQ(f.dsd_rate, 2822400);
        const int bytes_per_sample = 2822400 / c.rate / 8;
        EXPECT_EQ(input().total_bytes(), int64_t(dsd_bytes / bytes_per_sample) * 4 * c.channels);

        const bytes_t dsd = wvunpack_raw(wv);
        dsdpcm_engine_t engine;
        engine.set_gain(dsd_conversion_gain_db);
        ASSERT_EQ(engine.init(c.channels, 75, 2822400, c.rate, DSDPCM_MULTISTAGE, true, nullptr, 0, false), 0);
        const size_t whole = dsd.size() / size_t(c.channels * bytes_per_sample) * size_t(c.channels * bytes_per_sample);
        std::vector<int32_t> expected(whole * 8);
        expected.resize(size_t(engine.convert(dsd.data(), int(whole), expected.data())));
        const bytes_t got = read_until_end(input(), wavpack_chunks);
        ASSERT_EQ(got.size(), expected.size() * 4);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(int32_t(word_at(got, i)), expected[i]) << "sample " << i;
    }
}

}  // namespace
