// The real player, its FFmpeg input and the file sink: what reaches the
// device is compared byte for byte with an independent decode by the ffmpeg
// command-line tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/settings.hpp"
#include "reference_packing.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

// A short signal file made by the ffmpeg tool.
void make_audio(const std::string& path, int seconds, int rate, const std::string& codec_args, int seed = 1)
{
    // The tone is 300+97*seed Hz, so seeds 1 to 3 give 397, 494 and 591 Hz. The pan makes the
    // right channel -0.6 times the left, so the two channels differ. -y overwrites, and the path
    // is shell-quoted.
    const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=" + std::to_string(300 + 97 * seed) +
                            ":sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) +
                            "' -af 'pan=stereo|c0=c0|c1=-0.6*c0,volume=0.8' " + codec_args + " -y " +
                            shell_quote(path);
    // A failed ASSERT here ends only this helper; the calling test goes on.
    ASSERT_EQ(run_command(cmd), 0) << cmd;
}

// 16-bit samples widened to 32-bit words.
bytes_t widened(const bytes_t& s16) { return reference_device_bytes(32, sample_kind_s16, s16); }

// music is built from work, so work must stay declared before music.
struct player_dir {
    temp_dir work;
    std::string music = work / "music";
    settings_t s;

    player_dir()
    {
        make_dirs(music);
        s.colour = 0;
        // A device-like geometry for the sink (it would choose a buffer of
        // hundreds of millions of frames by itself).
        s.period_time = 10000;
        s.buffer_time = 80000;
    }

    // 01.flac, 02.flac and 03.flac (16-bit, 44.1 kHz, distinct tones) and
    // what each must become on the device.
    std::vector<bytes_t> three_flac_files(int seconds)
    {
        // Seed i gives each file its own tone. Each reference is the ffmpeg tool's s16le decode,
        // widened to 32-bit words.
        std::vector<bytes_t> each;
        for (int i = 1; i <= 3; ++i) {
            const std::string f = music + "/0" + std::to_string(i) + ".flac";
            make_audio(f, seconds, 44100, "-c:a flac -sample_fmt s16", i);
            each.push_back(widened(ffmpeg_decode(f, "s16le")));
        }
        return each;
    }

    void write_settings()
    {
        write_player_settings(work.path(), s, music);
    }

    // The detached player on one file; waits until the sink is quiet.
    player_result play_detached(const std::string& file)
    {
        // The settings are written first. Then r.sink is replaced with the sink files on disk as
        // they stand once the sink has gone quiet.
        write_settings();
        player_run_options o;
        o.workdir = work.path();
        o.args = {file};
        o.timeout_ms = 10000;
        player_result r = run_player_binary(o);
        wait_for_quiet_sink(work.path(), 700, 30000);
        r.sink.clear();
        for (const std::string& f : sink_files(work.path()))
            r.sink.push_back(read_file(f));
        return r;
    }

    // The script, then a wait until playback has ended by itself (however
    // long a busy machine makes it), then the end of input.
    player_result console_to_the_end(std::vector<script_step> script, int timeout_ms = 60000)
    {
        // wait_until_stopped adds to the script the steps that wait for playback to end before the
        // input ends.
        wait_until_stopped(script);
        return console(std::move(script), timeout_ms);
    }

    player_result console(std::vector<script_step> script, int timeout_ms = 60000)
    {
        write_settings();
        player_run_options o;
        o.workdir = work.path();
        o.script = std::move(script);
        o.timeout_ms = timeout_ms;
        player_result r = run_player_binary(o);
        // These are EXPECTs, so the result is still returned for the caller's checks.
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return r;
    }
};

// out = expected with one stretch of zero bytes inserted somewhere.
::testing::AssertionResult is_with_inserted_silence(const bytes_t& out, const bytes_t& expected)
{
    // a is the longest common prefix and b the longest common suffix. If together they do not
    // cover expected, audio was lost or changed. They can overlap where expected has zeros near
    // the gap. For expected [0,0] and out [0,0,0], a=2 and b=2, so the start min(2, 3-2) = 1
    // equals the end 1 and the checked range is empty.
    if (out.size() <= expected.size())
        return ::testing::AssertionFailure() << "no silence inserted: " << out.size() << " <= " << expected.size();
    size_t a = 0;
    while (a < expected.size() && out[a] == expected[a])
        ++a;
    size_t b = 0;
    while (b < expected.size() && out[out.size() - 1 - b] == expected[expected.size() - 1 - b])
        ++b;
    if (a + b < expected.size())
        return ::testing::AssertionFailure() << "audio lost or changed: prefix " << a << " suffix " << b;
    if (!std::all_of(out.begin() + long(std::min(a, out.size() - b)), out.end() - long(b),
                     [](uint8_t x) { return x == 0; }))
        return ::testing::AssertionFailure() << "inserted bytes are not silence";
    return ::testing::AssertionSuccess();
}

}  // namespace

// The parameter is the access mode.
struct DetachedPlay : ::testing::TestWithParam<int> {};

// A 3-second 16-bit FLAC is played with no console. The exit status must be 0, stdout and stderr
// must be empty, and one sink file must equal the widened decode.
TEST_P(DetachedPlay, SixteenBitFlacIsWidenedExactlyAndNothingIsPrinted)
{
    player_dir d;
    d.s.access_mode = GetParam();
    const std::string flac = d.music + "/a.flac";
    make_audio(flac, 3, 44100, "-c:a flac -sample_fmt s16");
    const player_result r = d.play_detached(flac);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
    ASSERT_EQ(r.sink.size(), 1u);
    const bytes_t expected = widened(ffmpeg_decode(flac, "s16le"));
    // The sizes are compared first so that a mismatch reports them.
    EXPECT_EQ(r.sink[0].size(), expected.size());
    EXPECT_TRUE(r.sink[0] == expected);
}

TEST_P(DetachedPlay, TwentyFourBitFlacAndFloatDecoderFollowThePackingRules)
{
    // The file name, the encoder arguments, the raw format for the reference decode, and the input
    // kind for the packing. 24-bit FLAC is decoded as s32le, and the lossy codecs as f32le.
    struct row {
        const char* name;
        const char* args;
        const char* raw;
        int kind;
    } rows[] = {
        {"b.flac", "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24", "s32le", sample_kind_s32},
        {"c.mp3", "-c:a libmp3lame -b:a 192k", "f32le", sample_kind_float},
        {"d.ogg", "-c:a libvorbis -q:a 4", "f32le", sample_kind_float},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        // A fresh directory per row, so each sink holds one file.
        player_dir d;
        d.s.access_mode = GetParam();
        const std::string file = d.music + "/" + w.name;
        make_audio(file, 2, 48000, w.args);
        const player_result r = d.play_detached(file);
        ASSERT_EQ(r.sink.size(), 1u);
        const bytes_t expected = reference_device_bytes(32, w.kind, ffmpeg_decode(file, w.raw));
        EXPECT_EQ(r.sink[0].size(), expected.size());
        EXPECT_TRUE(r.sink[0] == expected);
    }
}

INSTANTIATE_TEST_SUITE_P(MmapAndRw, DetachedPlay, ::testing::Values(0, 1));

struct ConsolePlay : ::testing::TestWithParam<int> {};

TEST_P(ConsolePlay, DirectoryOfThreePlaysInOrderFromTheFirst)
{
    for (int direct : {0, 1}) {
        SCOPED_TRACE(direct);
        player_dir d;
        d.s.direct_input = direct;
        d.s.access_mode = GetParam();
        const std::vector<bytes_t> each = d.three_flac_files(2);
        bytes_t joined;
        for (const bytes_t& b : each)
            joined.insert(joined.end(), b.begin(), b.end());
        // At the first prompt "1" is sent, which plays the list from its first entry.
        const player_result r = d.console_to_the_end({{"> ", 0, "1\n"}});
        const std::vector<bytes_t>& sink = r.sink;
        if (direct) {
            // Gapless: one device configuration, not a byte more or less at the joins.
            ASSERT_EQ(sink.size(), 1u);
            EXPECT_TRUE(sink[0] == joined) << sink[0].size() << " vs " << joined.size();
        } else {
            // Full Memory leaves one sink file per entry, each equal to its own reference.
            ASSERT_EQ(sink.size(), 3u);
            for (size_t i = 0; i < 3; ++i)
                EXPECT_TRUE(sink[i] == each[i]) << i;
        }
        EXPECT_EQ(r.err.substr(r.err.size() - 3), "\n> ") << r.err;
    }
}

// The rate changes from 44100 to 96000 Hz, so even Direct Input configures the device twice and
// leaves two sink files.
TEST_P(ConsolePlay, DirectInputReopensTheDeviceWhenTheRateChanges)
{
    player_dir d;
    d.s.direct_input = 1;
    d.s.access_mode = GetParam();
    const std::string a = d.music + "/1.flac", b = d.music + "/2.flac";
    make_audio(a, 2, 44100, "-c:a flac -sample_fmt s16", 1);
    make_audio(b, 2, 96000, "-c:a flac -sample_fmt s16", 2);
    const player_result r = d.console_to_the_end({{"> ", 0, "1\n"}});
    ASSERT_EQ(r.sink.size(), 2u);
    EXPECT_TRUE(r.sink[0] == widened(ffmpeg_decode(a, "s16le")));
    EXPECT_TRUE(r.sink[1] == widened(ffmpeg_decode(b, "s16le")));
}

INSTANTIATE_TEST_SUITE_P(MmapAndRw, ConsolePlay, ::testing::Values(0, 1));

TEST(ConsoleTransport, PauseInsertsSilenceAndLosesNothing)
{
    for (int direct : {0, 1}) {
        SCOPED_TRACE(direct);
        player_dir d;
        d.s.direct_input = direct;
        const std::string f = d.music + "/long.flac";
        make_audio(f, 30, 44100, "-c:a flac -sample_fmt s16");
        // "b" pauses, two "t" requests each print a "time " line, and a last "b" resumes. The file
        // then plays to its end.
        const player_result r = d.console_to_the_end({{"> ", 0, "1\n"},
                                                      {"Bits per sample", 200, "b\n"},
                                                      {"", 300, "t\n"},
                                                      {"time ", 300, "t\n"},
                                                      {"time ", 0, "b\n"}});
        ASSERT_GE(r.sink.size(), 1u);
        EXPECT_TRUE(is_with_inserted_silence(r.sink_all(), widened(ffmpeg_decode(f, "s16le"))));
        // The elapsed time stood still during the pause.
        const size_t first = r.err.find("time ");
        ASSERT_NE(first, std::string::npos);
        const size_t second = r.err.find("time ", first + 1);
        ASSERT_NE(second, std::string::npos) << r.err;
        // The first 10 characters of each time line must be the same.
        EXPECT_EQ(r.err.substr(first, 10), r.err.substr(second, 10));
    }
}

TEST(ConsoleTransport, SeeksLandOnTheirSecond)
{
    // "90", "1:30" and "+5" are the forms under test. The first two both mean 90 s.
    for (const char* word : {"90", "1:30", "+5"}) {
        SCOPED_TRACE(word);
        player_dir d;
        const std::string f = d.music + "/long.flac";
        // At 8000 Hz stereo widened to 4 bytes, one second is 64000 bytes, so 90 s is 5,760,000
        // bytes.
        make_audio(f, 100, 8000, "-c:a flac -sample_fmt s16");
        const player_result r = d.console_to_the_end({{"> ", 0, "1\n"},
                                                      {"Bits per sample", 0, "b\n"},
                                                      {"", 100, std::string(word) + "\n"}});
        // A relative seek shows the time it lands on.
        int target = 90;
        if (word[0] == '+') {
            const size_t at = r.err.rfind("time ");
            ASSERT_NE(at, std::string::npos) << r.err;
            // The last time line reads "time MM:SS"; minutes are at offset 5 and seconds at offset
            // 8.
            target = std::atoi(r.err.c_str() + at + 5) * 60 + std::atoi(r.err.c_str() + at + 8);
            EXPECT_GE(target, 5);
            EXPECT_LE(target, 7);
        }
        const bytes_t expected = widened(ffmpeg_decode(f, "s16le"));
        const bytes_t from_target = tail_from(expected, size_t(target) * 8000 * 8);
        const bytes_t out = r.sink_all();
        ASSERT_GT(out.size(), from_target.size());
        EXPECT_TRUE(tail_from(out, out.size() - from_target.size()) == from_target);
        // Whatever came before the target is bounded to less than 10 s (640000 bytes) beyond the
        // file's length.
        EXPECT_LT(out.size(), expected.size() + 8000 * 8 * 10);
    }
}

TEST(ConsoleTransport, NextPreviousAndStop)
{
    player_dir d;
    const std::vector<bytes_t> each = d.three_flac_files(20);
    // Entry 2 held by a pause, "p" to entry 1 held likewise, "n" to entry 2
    // which then plays, with 3 after it, to the end.
    const player_result r = d.console_to_the_end({{"> ", 0, "2\n"},
                                                  {"02.flac", 0, ""},
                                                  {"Bits per sample", 100, "b\n"},
                                                  {"", 200, "p\n"},
                                                  {"01.flac", 0, ""},
                                                  {"Bits per sample", 100, "b\n"},
                                                  {"", 200, "n\n"},
                                                  {"02.flac", 0, ""},
                                                  {"03.flac", 0, ""}});
    // Sink files 0 and 1 are entries 2 and 1, cut off by "p" and "n", and are not compared. Files
    // 2 and 3 must be whole.
    ASSERT_EQ(r.sink.size(), 4u);
    EXPECT_TRUE(r.sink[2] == each[1]);
    EXPECT_TRUE(r.sink[3] == each[2]);
    EXPECT_EQ(r.err.substr(r.err.size() - 3), "\n> ");

    // "s" ends playback at once: the device is dropped, no idle prompt from
    // the thread, and the file is cut short.
    player_dir e;
    const std::string f = e.music + "/01.flac";
    make_audio(f, 20, 44100, "-c:a flac -sample_fmt s16");
    // "x" is sent after "s"; console() still requires exit status 0 and no timeout.
    const player_result s = e.console({{"> ", 0, "1\n"}, {"Bits per sample", 0, "b\n"}, {"", 200, "s\n"}, {"", 500, "x\n"}});
    ASSERT_EQ(s.sink.size(), 1u);
    EXPECT_LT(s.sink[0].size(), widened(ffmpeg_decode(f, "s16le")).size());
}

TEST(ConsoleTransport, SameFileAgainPlaysFromMemoryWithoutProgress)
{
    player_dir d;
    const std::string f = d.music + "/big.flac";
    // 24 s at 96000 Hz stereo at 4 bytes is 18,432,000 bytes.
    make_audio(f, 24, 96000, "-c:a flac -sample_fmt s16");  // 18 MB as 32-bit words
    std::vector<script_step> script = {{"> ", 0, "1\n"}};
    // The second "1" is sent only after the first play has ended by itself.
    wait_until_stopped(script);
    script.push_back({"", 0, "1\n"});
    const player_result r = d.console_to_the_end(script);
    ASSERT_EQ(r.sink.size(), 2u);
    const bytes_t expected = widened(ffmpeg_decode(f, "s16le"));
    EXPECT_TRUE(r.sink[0] == expected);
    EXPECT_TRUE(r.sink[1] == expected);
    const size_t second_info = r.out.rfind("Bits per sample");
    ASSERT_NE(second_info, std::string::npos);
    // Over both plays, stderr holds exactly one '.'.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '.'), 1) << r.err;
}

TEST(NoDevice, PlayerEndsWithStatus1)
{
    player_run_options o;
    // The run uses the no_device ALSA setup.
    o.alsa = alsa_setup::no_device;
    o.timeout_ms = 10000;
    const player_result r = run_player_binary(o);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("unable to open pcm device: "), std::string::npos) << r.err;
}
