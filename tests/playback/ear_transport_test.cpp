// The transport as the listener hears it, through the real binary and the
// clocked device's recording: "n" and "p" go by the file at the device's
// output, "s" sends nothing more in any state, a stop or a next during a
// Full Memory load plays nothing of that file, a file shorter than one
// output cycle plays without an underrun, and the words typed while the
// device plays out what it holds after a file's last frame act as mid-file. Files are short tones of a
// frequency each, so where one file's bytes end in a recording and the
// next one's begin is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "support/dsd_stream_check.hpp"
#include "support/dsd_writers.hpp"
#include "support/files.hpp"
#include "support/player_fixture.hpp"
#include "support/sink_settings.hpp"

namespace {

// A tone of a frequency per file, and what the USB DAC receives of it.
bytes_t make_flac(const std::string& path, double seconds, int seed, int rate = 44100)
{
    return make_tone_flac(path, seconds, 300 + 111 * seed, 2, rate);
}

constexpr size_t frame_bytes = 8;  // S32_LE stereo
constexpr size_t per_second = 44100 * frame_bytes;

// How many bytes of `part` the recording holds at `at` (whole frames).
size_t matching(const bytes_t& recording, size_t at, const bytes_t& part)
{
    size_t n = 0;
    while (at + n < recording.size() && n < part.size() && recording[at + n] == part[n])
        ++n;
    return n / frame_bytes * frame_bytes;
}

struct geometry_case {
    const char* name;
    int direct_input;
    int access_mode;
    int buffer_time;  // -1: the device's default, which the player holds to 500 ms
    int period_time = 0;  // 0: a tenth of the buffer
};

settings_t settings_for(const geometry_case& c)
{
    settings_t s;
    s.colour = 0;
    s.direct_input = c.direct_input;
    s.access_mode = c.access_mode;
    if (c.buffer_time > 0) {
        s.period_time = c.period_time > 0 ? c.period_time : c.buffer_time / 10;
        s.buffer_time = c.buffer_time;
    }
    return s;
}

class EarTransport : public ::testing::TestWithParam<geometry_case> {};

}  // namespace

// Three gapless 2 s files: "p" a second into file 2 plays file 1 from its
// start, "n" a second into that plays file 2 from its start, which plays
// on into file 3. Nothing is skipped and nothing is replayed but what the
// words asked for, whatever the device still held when they came.
TEST_P(EarTransport, NextAndPreviousGoByTheFileHeard)
{
    const geometry_case c = GetParam();
    player_fixture p(settings_for(c));
    p.run.clocked.profile = "usb_dac";
    const bytes_t one = make_flac(p.music + "/1.flac", 2.0, 1);
    const bytes_t two = make_flac(p.music + "/2.flac", 2.0, 2);
    const bytes_t three = make_flac(p.music + "/3.flac", 2.0, 3);
    const player_result r = p.play({{"(2/3)", 1000, "p\n"}, {"(1/3)", 1000, "n\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const bytes_t all = r.sink_all();
    size_t at = 0;
    ASSERT_EQ(matching(all, at, one), one.size()) << "file 1 whole first";
    at += one.size();
    const size_t heard_two = matching(all, at, two);
    EXPECT_GE(heard_two, per_second / 2) << "file 2 until the p";
    EXPECT_LT(heard_two, two.size()) << "the p did not cut file 2";
    at += heard_two;
    const size_t heard_one = matching(all, at, one);
    EXPECT_GE(heard_one, per_second / 2) << "p: file 1 from its start";
    EXPECT_LT(heard_one, one.size()) << "the n did not cut file 1";
    at += heard_one;
    bytes_t rest = two;
    rest.insert(rest.end(), three.begin(), three.end());
    EXPECT_EQ(matching(all, at, rest), rest.size()) << "n: file 2 from its start, then file 3";
    EXPECT_EQ(all.size(), at + rest.size());
    EXPECT_TRUE(r.underruns.empty()) << r.underruns.size() << " underruns";
}

INSTANTIATE_TEST_SUITE_P(
    ModesAccessesAndBuffers, EarTransport,
    ::testing::Values(geometry_case{"DirectInputMmapDefaultBuffer", 1, 0, -1},
                      geometry_case{"DirectInputRw100ms", 1, 1, 100000},
                      geometry_case{"FullMemoryRwDefaultBuffer", 0, 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A 2 s buffer, the most a USB DAC offers at 44.1 kHz: the thread has read
// a file to its end two seconds before the listener hears its end.
constexpr int long_buffer_us = 2000000;

// "t" and "i" two and a half seconds into the first of two gapless files:
// the time and the file heard, not the file the thread already reads.
TEST(EarDisplay, TimeAndInformationFollowTheEar)
{
    player_fixture p(settings_for({"", 1, 0, long_buffer_us}));
    p.run.clocked.profile = "usb_dac";
    make_flac(p.music + "/1.flac", 3.0, 1);
    make_flac(p.music + "/2.flac", 3.0, 2);
    const player_result r = p.play({{"(1/2)", 2500, "t\n"}, {"time ", 0, "i\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("time 00:02"), std::string::npos) << r.err;
    const size_t again = r.out.find("(1/2)", r.out.find("(1/2)") + 1);
    ASSERT_NE(again, std::string::npos) << r.out;
    EXPECT_GT(r.out.find("(2/2)"), again) << r.out;
    EXPECT_TRUE(r.underruns.empty());
}

// "d" 1.5 s into a FLAC file joined gaplessly by an MP3 on a 2 s buffer,
// where the thread already sends the MP3 (a float source, which the verdict
// tells apart), then in the MP3: each time the verdict of the file heard.
TEST(EarDisplay, DeviceVerdictFollowsTheEarAcrossAJoin)
{
    player_fixture p(settings_for({"", 1, 0, long_buffer_us}));
    p.run.clocked.profile = "usb_dac";
    make_flac(p.music + "/1.flac", 2.5, 1);
    ASSERT_EQ(run_command("ffmpeg -v error -nostdin -y -f lavfi -i 'sine=frequency=440:duration=2' -ac 2 -ar 44100 "
                          "-c:a libmp3lame " +
                          shell_quote(p.music + "/2.mp3")),
              0);
    const player_result r = p.play({{"(1/2)", 1500, "d\n"}, {"(2/2)", 300, "d\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Each answer's verdict: the line after its underrun count.
    std::vector<std::string> verdicts;
    for (size_t at = r.out.find("Underruns since the file started: "); at != std::string::npos;
         at = r.out.find("Underruns since the file started: ", at + 1)) {
        const size_t from = r.out.find("Bit-perfect: ", at) + 13;
        verdicts.push_back(r.out.substr(from, r.out.find('\n', from) - from));
    }
    ASSERT_EQ(verdicts.size(), 2u) << r.out;
    EXPECT_EQ(verdicts[0].find("float source"), std::string::npos) << "the FLAC heard: " << verdicts[0];
    EXPECT_NE(verdicts[1].find("float source"), std::string::npos) << "the MP3 heard: " << verdicts[1];
}

// "s" two seconds into a 3 s file followed by one of another rate (the
// thread is playing the first out before it sets the device up for the
// second): the device is dropped there, the second file is neither set up
// nor announced. On the last file of a list the prompt waits for its end,
// and "s" still stops it.
TEST(EarStop, StopSendsNothingMoreAndSetsUpNothingMore)
{
    player_fixture p(settings_for({"", 1, 0, long_buffer_us}));
    p.run.clocked.profile = "usb_dac";
    const bytes_t one = make_flac(p.music + "/1.flac", 3.0, 1);
    make_flac(p.music + "/2.flac", 1.0, 2, 48000);
    const bytes_t last = make_flac(p.music + "/3.flac", 3.0, 3);
    const player_result r = p.run_script({{"> ", 0, "1\n"},
                                          {"(1/3)", 2000, "s\n"},
                                          {"> ", 300, "3\n"},
                                          {"(3/3)", 1500, "s\n"},
                                          {"> ", 300, "x\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.find("(2/3)"), std::string::npos) << r.out;
    ASSERT_EQ(r.setups.size(), 2u) << "no set-up for the file after the stop";
    EXPECT_EQ(r.setups[1].rate, 44100u);
    ASSERT_EQ(r.sink.size(), 2u);
    // Each recording is its file's start, cut short of its end.
    for (size_t k = 0; k < 2; ++k) {
        const bytes_t& file = k == 0 ? one : last;
        EXPECT_EQ(matching(r.sink[k], 0, file), r.sink[k].size()) << k;
        EXPECT_LT(r.sink[k].size(), file.size() - per_second / 2) << k;
    }
    EXPECT_EQ(r.err.find("No file left"), std::string::npos) << r.err;
}

// Full Memory without fast start: "s" and "n" during the load of a long
// file send nothing of it and show no length of the part loaded; "n" plays
// the next file whole.
TEST(EarStop, StopOrNextDuringALoadPlaysNothingOfThatFile)
{
    settings_t s = settings_for({"", 0, 0, 100000});
    s.fast_start = 0;
    player_fixture p(s);
    p.run.clocked.profile = "usb_dac";
    // At 192 kHz a minute is 92 MB to load: the words land during it.
    make_flac(p.music + "/1.flac", 60.0, 1, 192000);
    const bytes_t next = make_flac(p.music + "/2.flac", 0.5, 2);
    const player_result r = p.play({{".", 0, "s\n"}, {"> ", 300, "1\n"}, {".", 0, "n\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.find("(1/2)"), std::string::npos) << r.out;
    for (size_t at = r.out.find("Length: "); at != std::string::npos; at = r.out.find("Length: ", at + 1))
        EXPECT_EQ(r.out.compare(at, 13, "Length: 00:00"), 0) << "only the next file's length: " << r.out;
    EXPECT_TRUE(r.sink_all() == next) << r.sink_all().size() << " bytes against " << next.size();
}

// Direct Input with a 2 s buffer, which the cycle tops up every 125 ms: a
// list that begins with a file of 40 ms plays without an underrun in both
// accesses.
TEST(EarShortFile, FileShorterThanACyclePlaysWithoutAnUnderrun)
{
    for (const int access : {0, 1}) {
        SCOPED_TRACE(access);
        player_fixture p(settings_for({"", 1, access, long_buffer_us}));
        p.run.clocked.profile = "usb_dac";
        const bytes_t a = make_flac(p.music + "/1.flac", 0.04, 1);
        const bytes_t b = make_flac(p.music + "/2.flac", 0.3, 2);
        const player_result r = p.play();
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(r.underruns.empty()) << r.underruns.size() << " underruns";
        bytes_t all = a;
        all.insert(all.end(), b.begin(), b.end());
        EXPECT_TRUE(r.sink_all() == all) << r.sink_all().size() << " bytes against " << all.size();
    }
}

namespace {

struct stall_case {
    const char* name;
    int direct_input;
    int access_mode;
};

class UnderrunResume : public ::testing::TestWithParam<stall_case> {};

}  // namespace

// DSD256 as DoP goes out at 705.6 kHz, where the USB DAC's 705,600-byte
// buffer is 125 ms. Three ways of running late, each once: a quarter of a
// second in, a write is held 150 ms after the player asked for room (the
// device runs dry meanwhile and the write fails: its frames never played);
// the device's pointer stalls 150 ms half a second in; and the whole player
// is stopped 300 ms a little later. The DAC still receives the file's DSD
// bytes in order, each once.
TEST_P(UnderrunResume, NothingIsSkippedOrRepeated)
{
    const stall_case c = GetParam();
    settings_t s;
    s.colour = 0;
    s.direct_input = c.direct_input;
    s.access_mode = c.access_mode;
    s.dsd_mode = 1;
    player_fixture p(s);
    p.run.clocked.profile = "usb_dac";
    p.run.clocked.hold_write_at_ms = 250;
    p.run.clocked.hold_write_ms = 150;
    p.run.clocked.stall_at_ms = 500;
    p.run.clocked.stall_ms = 150;
    constexpr int dsd256 = 2822400 * 4;
    const bytes_t dsd = sdm_tone(2, dsd256, dsd_bytes_per_channel(dsd256, 1.5));
    dsf_options o;
    o.sample_rate = dsd256;
    write_file(p.music + "/1.dsf", make_dsf(dsd, o));
    const player_result r = p.play({{"Bits per sample", 800, "", 0, 300}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    ASSERT_FALSE(r.sink.empty());
    ASSERT_EQ(r.setups[0].rate, 705600u);
    EXPECT_GE(r.underruns.size(), 2u) << "the held write and the stopped player each ran the device dry";
    bytes_t payload;
    for (const bytes_t& recording : r.sink) {
        const dop_reading d = read_dop(recording, 2);
        EXPECT_EQ(d.fault, "");
        payload.insert(payload.end(), d.dsd.begin(), d.dsd.end());
    }
    EXPECT_EQ(check_runs(payload, dsd, {}), "") << r.underruns.size() << " underruns";
}

INSTANTIATE_TEST_SUITE_P(BothModesAndAccesses, UnderrunResume,
                         ::testing::Values(stall_case{"FullMemoryMmap", 0, 0}, stall_case{"FullMemoryRw", 0, 1},
                                           stall_case{"DirectInputMmap", 1, 0}, stall_case{"DirectInputRw", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Bytes of `file` from `from` that the recording holds at `at`.
size_t matching_from(const bytes_t& recording, size_t at, const bytes_t& file, size_t from)
{
    return matching(recording, at, bytes_t(file.begin() + long(from), file.end()));
}

// The seconds of each "time MM:SS" answer, in order.
std::vector<int> answered_times(const std::string& err)
{
    std::vector<int> times;
    for (size_t at = err.find("time "); at != std::string::npos; at = err.find("time ", at + 1))
        times.push_back(std::stoi(err.substr(at + 5, 2)) * 60 + std::stoi(err.substr(at + 8, 2)));
    return times;
}

class EarPauseAndSeek : public ::testing::TestWithParam<geometry_case> {};

}  // namespace

// "t" then "b" 0.7 s in, "b" again, then "t" and "+1": the pause and the
// seek cut in where "t" said the listener was (within its second, a cycle
// and the period the device keeps), not a buffer later; the music around
// the pause is the file with nothing lost or repeated, and after the seek
// it is the file from the second after the one "t" told.
TEST_P(EarPauseAndSeek, BothCutInWhereTheListenerIs)
{
    const geometry_case c = GetParam();
    player_fixture p(settings_for(c));
    p.run.clocked.profile = "usb_dac";
    const bytes_t file = make_flac(p.music + "/1.flac", 4.0, 1);
    const player_result r = p.play({{"(1/1)", 700, "t\nb\n"}, {"time ", 600, "b\n"}, {"", 700, "t\n+1\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::vector<int> told = answered_times(r.err);
    ASSERT_GE(told.size(), 2u) << r.err;  // a relative seek tells the time it went to as well
    // A cycle of at most 125 ms and a period kept playing, on top of the
    // second "t" rounds down.
    const auto bound = [](int second) { return size_t(second + 1) * per_second + per_second / 2; };
    const bytes_t all = r.sink_all();
    const size_t paused_at = matching(all, 0, file);
    EXPECT_LT(paused_at, bound(told[0])) << "the pause cut in late";
    // The pause is silence; the tone has no silent frame but its first.
    size_t at = paused_at;
    while (at < all.size() && all[at] == 0)
        ++at;
    at -= (at - paused_at) % frame_bytes;
    const size_t resumed = matching_from(all, at, file, paused_at);
    const size_t seek_from = paused_at + resumed;
    EXPECT_GE(resumed, per_second / 4) << "the music goes on where the pause took it";
    EXPECT_LT(seek_from, bound(told[1])) << "the seek cut in late";
    const size_t target = size_t(told[1] + 1) * per_second;
    EXPECT_EQ(matching_from(all, at + resumed, file, target), file.size() - target) << "the seek's target to the end";
    EXPECT_EQ(all.size(), at + resumed + file.size() - target);
}

INSTANTIATE_TEST_SUITE_P(LongAndDefaultBuffers, EarPauseAndSeek,
                         ::testing::Values(geometry_case{"DirectInputMmap2s", 1, 0, long_buffer_us},
                                           geometry_case{"FullMemoryRwDefaultBuffer", 0, 1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// One row of the table below: what is typed when, and what the device
// then plays, file by file (whole, or its start cut short by a word).
struct heard_part {
    int file;  // 0, 1, 2
    bool whole;
};

struct word_row {
    const char* name;
    std::vector<script_step> script;
    std::vector<heard_part> heard;
    const char* told;  // what "t" answers, or null
};

class WordsAtTheEar : public ::testing::TestWithParam<word_row> {};

}  // namespace

// Three gapless 2 s files on a 2 s buffer: the thread reads a whole file
// ahead of the ear, so every word here meets the device still playing a
// file the thread has left. Each word acts on the file heard.
TEST_P(WordsAtTheEar, ActOnTheFileHeard)
{
    const word_row& row = GetParam();
    player_fixture p(settings_for({"", 1, 0, long_buffer_us}));
    p.run.clocked.profile = "usb_dac";
    const bytes_t files[] = {make_flac(p.music + "/1.flac", 2.0, 1), make_flac(p.music + "/2.flac", 2.0, 2),
                             make_flac(p.music + "/3.flac", 2.0, 3)};
    const player_result r = p.play(row.script);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    if (row.told != nullptr) {
        EXPECT_NE(r.err.find(row.told), std::string::npos) << r.err;
    }
    const bytes_t all = r.sink_all();
    size_t at = 0;
    for (size_t k = 0; k < row.heard.size(); ++k) {
        const bytes_t& file = files[row.heard[k].file];
        const size_t m = matching(all, at, file);
        if (row.heard[k].whole) {
            EXPECT_EQ(m, file.size()) << "part " << k << ": file " << row.heard[k].file + 1 << " whole";
        } else {
            EXPECT_GT(m, 0u) << "part " << k << ": the start of file " << row.heard[k].file + 1;
            EXPECT_LT(m, file.size()) << "part " << k << ": file " << row.heard[k].file + 1 << " cut short";
        }
        at += m;
    }
    EXPECT_EQ(at, all.size()) << "nothing else was played";
}

INSTANTIATE_TEST_SUITE_P(
    StartMiddleAndLastSecond, WordsAtTheEar,
    ::testing::Values(
        word_row{"NextInTheLastSecond", {{"(1/3)", 1500, "t\nn\n"}}, {{0, false}, {1, true}, {2, true}}, "time 00:01"},
        word_row{"PreviousAtTheStart",
                 {{"(2/3)", 300, "p\n"}},
                 {{0, true}, {1, false}, {0, true}, {1, true}, {2, true}},
                 nullptr},
        word_row{"SeekToTheStartInTheLastSecond",
                 {{"(1/3)", 1500, "0\n"}},
                 {{0, false}, {0, true}, {1, true}, {2, true}},
                 nullptr},
        word_row{"StopInTheMiddle", {{"(2/3)", 1000, "t\ns\n"}}, {{0, true}, {1, false}}, "time 00:01"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Where each "(k/n)" a run printed lies in its output, in k's order; npos
// for one never printed.
std::vector<size_t> announcements(const std::string& out, int files)
{
    std::vector<size_t> at;
    for (int k = 1; k <= files; ++k)
        at.push_back(out.find("(" + std::to_string(k) + "/" + std::to_string(files) + ")"));
    return at;
}

void expect_announced_in_turn(const std::string& out, int files)
{
    const std::vector<size_t> at = announcements(out, files);
    for (int k = 0; k < files; ++k) {
        ASSERT_NE(at[size_t(k)], std::string::npos) << "file " << k + 1 << " announced: " << out;
        if (k > 0) {
            EXPECT_GT(at[size_t(k)], at[size_t(k) - 1]) << "file " << k + 1 << " after file " << k << ": " << out;
        }
    }
}

struct listed_file {
    double seconds;
    int rate;
};

struct short_file_case {
    const char* name;
    int buffer_time;  // -1: the default
    std::vector<listed_file> files;
};

class ShortFilesAtTheEar : public ::testing::TestWithParam<short_file_case> {};

}  // namespace

// A file shorter than what the device holds is sent whole while the device
// still plays the file before: it is announced all the same, in its turn,
// between its neighbours, at the end of the list, and before a file of
// another rate (whose set-up waits for the device to play out); and all
// of every file is played.
TEST_P(ShortFilesAtTheEar, EachIsAnnouncedInItsTurn)
{
    const short_file_case& c = GetParam();
    player_fixture p(settings_for({"", 1, 0, c.buffer_time}));
    p.run.clocked.profile = "usb_dac";
    std::vector<bytes_t> files;
    for (size_t k = 0; k < c.files.size(); ++k)
        files.push_back(make_flac(p.music + "/" + std::to_string(k + 1) + ".flac", c.files[k].seconds, int(k) + 1,
                                  c.files[k].rate));
    const player_result r = p.play();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_announced_in_turn(r.out, int(files.size()));
    bytes_t all;
    for (const bytes_t& f : files)
        all.insert(all.end(), f.begin(), f.end());
    EXPECT_TRUE(r.sink_all() == all) << r.sink_all().size() << " bytes against " << all.size();
}

INSTANTIATE_TEST_SUITE_P(
    BetweenLastAndBeforeARateChange, ShortFilesAtTheEar,
    ::testing::Values(short_file_case{"BetweenTwo", long_buffer_us, {{2.0, 44100}, {0.5, 44100}, {2.0, 44100}}},
                      short_file_case{"LastOfTheList", long_buffer_us, {{2.0, 44100}, {0.5, 44100}}},
                      short_file_case{"BeforeAnotherRateDefaultBuffer", -1,
                                      {{1.0, 44100}, {0.3, 44100}, {0.3, 48000}}}),
    [](const auto& info) { return std::string(info.param.name); });

// "n" while a short file is heard, the thread already reading the file
// after it: the next file is the one after the file heard, from its start.
TEST(EarShortFile, NextWhileItIsHeardGoesToTheFileAfterIt)
{
    player_fixture p(settings_for({"", 1, 0, long_buffer_us}));
    p.run.clocked.profile = "usb_dac";
    const bytes_t one = make_flac(p.music + "/1.flac", 2.0, 1);
    const bytes_t two = make_flac(p.music + "/2.flac", 0.6, 2);
    const bytes_t three = make_flac(p.music + "/3.flac", 2.0, 3);
    const player_result r = p.play({{"(2/3)", 100, "n\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_announced_in_turn(r.out, 3);
    const bytes_t all = r.sink_all();
    ASSERT_EQ(matching(all, 0, one), one.size());
    const size_t heard_two = matching(all, one.size(), two);
    EXPECT_GT(heard_two, 0u);
    EXPECT_LT(heard_two, two.size()) << "the n cut file 2 short";
    EXPECT_EQ(matching(all, one.size() + heard_two, three), three.size()) << "file 3 from its start";
    EXPECT_EQ(all.size(), one.size() + heard_two + three.size());
}

namespace {

// The recording of a run paused once: `before` up to the pause, the pause's
// silence, then the rest of `before`; how far the music matched, or where
// it first differed.
struct paused_recording {
    size_t paused_at = 0;  // bytes of `before` heard before the pause
    size_t resumed_at = 0;  // where the music begins again in the recording
    size_t matched = 0;     // bytes of `before` from paused_at matched there
};

paused_recording read_paused(const bytes_t& recording, const bytes_t& before)
{
    paused_recording p;
    p.paused_at = matching(recording, 0, before);
    size_t at = p.paused_at;
    while (at < recording.size() && recording[at] == 0)
        ++at;
    p.resumed_at = at - (at - p.paused_at) % frame_bytes;
    p.matched = matching_from(recording, p.resumed_at, before, p.paused_at);
    return p;
}

class EarPauseAtAJoin : public ::testing::TestWithParam<geometry_case> {};

}  // namespace

// A pause 1.2 s into the first of two gapless files on a 2 s buffer: the
// device then holds the rest of file 1 and the start of file 2, and gives
// back both. After the pause, file 1 goes on from the first frame not heard
// and file 2 follows whole: nothing skipped, nothing played twice.
TEST_P(EarPauseAtAJoin, ResumesAtTheFirstFrameNotHeard)
{
    player_fixture p(settings_for(GetParam()));
    p.run.clocked.profile = "usb_dac";
    const bytes_t one = make_flac(p.music + "/1.flac", 2.5, 1);
    const bytes_t two = make_flac(p.music + "/2.flac", 2.0, 2);
    const player_result r = p.play({{"(1/2)", 1200, "b\n"}, {"", 500, "b\n"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_announced_in_turn(r.out, 2);
    bytes_t both = one;
    both.insert(both.end(), two.begin(), two.end());
    const bytes_t all = r.sink_all();
    const paused_recording heard = read_paused(all, both);
    EXPECT_LT(heard.paused_at, one.size() - per_second / 2) << "the pause cut in within file 1";
    EXPECT_GT(heard.resumed_at, heard.paused_at + per_second / 4) << "the pause was heard";
    EXPECT_EQ(heard.matched, both.size() - heard.paused_at) << "the rest of file 1, then file 2";
    EXPECT_EQ(all.size(), heard.resumed_at + heard.matched);
    EXPECT_TRUE(r.underruns.empty());
}

INSTANTIATE_TEST_SUITE_P(BothAccesses, EarPauseAtAJoin,
                         ::testing::Values(geometry_case{"DirectInputMmap2s", 1, 0, long_buffer_us},
                                           geometry_case{"DirectInputRw2s", 1, 1, long_buffer_us}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct lossy_case {
    const char* name;
    const char* file;
    const char* encode;  // ffmpeg output arguments
};

class EarPauseInALossyFile : public ::testing::TestWithParam<lossy_case> {};

// How S32_LE stereo `got` differs from `expected` over their common length:
// "<frames differing> of <frames>, by up to <largest difference> in 2^31".
std::string difference(const bytes_t& got, size_t got_at, const bytes_t& expected, size_t expected_at)
{
    const size_t n = std::min(got.size() - got_at, expected.size() - expected_at) / 4;
    size_t differing = 0;
    int64_t largest = 0;
    const auto sample = [](const bytes_t& b, size_t at) {
        return int64_t(int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                               uint32_t(b[at + 3]) << 24));
    };
    for (size_t k = 0; k < n; ++k) {
        const int64_t d = std::abs(sample(got, got_at + 4 * k) - sample(expected, expected_at + 4 * k));
        differing += d != 0;
        largest = std::max(largest, d);
    }
    return std::to_string(differing) + " of " + std::to_string(n) + " samples differ, by up to " +
           std::to_string(largest) + " in 2^31";
}

}  // namespace

// A lossy file paused a second in on a 1 s buffer, which gives back almost
// a second: the recording is an unpaused run's with the pause's silence in
// it. Decoded again from a seek, AAC's noise bands (PNS) would come out
// of another generator state, and any decoder whose seek landed a frame
// off would skip or repeat it.
TEST_P(EarPauseInALossyFile, PlaysOnAsIfUnpaused)
{
    const lossy_case& c = GetParam();
    const temp_dir made;
    const std::string path = made / c.file;
    ASSERT_EQ(run_command("ffmpeg -v error -nostdin -y -f lavfi -i 'sine=frequency=440:duration=2.5' -f lavfi -i "
                          "'anoisesrc=d=2.5:a=0.05' -filter_complex amix=inputs=2 -ac 2 -ar 44100 " +
                          std::string(c.encode) + " " + shell_quote(path)),
              0);
    // Each run in a directory of its own: the device records into it.
    const auto recording = [&](const std::vector<script_step>& script) {
        player_fixture p(settings_for({"", 1, 0, 1000000}));
        p.run.clocked.profile = "usb_dac";
        write_file(p.music + "/" + c.file, read_file(path));
        return p.play(script).sink_all();
    };
    const bytes_t unpaused = recording({});
    ASSERT_GT(unpaused.size(), 2 * per_second);
    const bytes_t all = recording({{"(1/1)", 1000, "b\n"}, {"", 400, "b\n"}});
    const paused_recording heard = read_paused(all, unpaused);
    EXPECT_GT(heard.resumed_at, heard.paused_at) << "the pause was heard";
    EXPECT_EQ(heard.matched, unpaused.size() - heard.paused_at)
        << "differs " << heard.matched / frame_bytes << " frames after the pause, which came "
        << heard.paused_at / frame_bytes << " frames in: "
        << difference(all, heard.resumed_at, unpaused, heard.paused_at);
    EXPECT_EQ(all.size(), heard.resumed_at + heard.matched);
}

INSTANTIATE_TEST_SUITE_P(Mp3AndAac, EarPauseInALossyFile,
                         ::testing::Values(lossy_case{"Mp3", "1.mp3", "-c:a libmp3lame -q:a 4"},
                                           lossy_case{"AacWithNoiseBands", "1.m4a", "-c:a aac -b:a 96k"}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A piece of a recording: file `file` from its second `from_s` to its end,
// or cut short by a word; or, after a pause's silence, the file cut just
// before going on from the first frame not heard, to its end.
enum class piece_end { whole, cut, resumed };

struct heard_piece {
    int file;
    int from_s;
    piece_end end;
};

// Walks the recording through `pieces` in order, each checked as above;
// the bytes they covered.
size_t expect_pieces(const bytes_t& all, const std::vector<bytes_t>& files, const std::vector<heard_piece>& pieces)
{
    size_t at = 0;
    size_t cut_at = 0;  // where in its file the piece before ended
    for (size_t k = 0; k < pieces.size(); ++k) {
        const heard_piece& h = pieces[k];
        const bytes_t& file = files[size_t(h.file)];
        size_t from = size_t(h.from_s) * per_second;
        if (h.end == piece_end::resumed) {
            const size_t paused_at = at;
            while (at < all.size() && all[at] == 0)
                ++at;
            at -= (at - paused_at) % frame_bytes;
            EXPECT_GT(at, paused_at + per_second / 4) << "piece " << k << ": the pause was heard";
            from = cut_at;
        }
        const size_t m = matching_from(all, at, file, from);
        if (h.end == piece_end::cut) {
            EXPECT_GT(m, 0u) << "piece " << k << ": file " << h.file + 1 << " from " << from;
            EXPECT_LT(m, file.size() - from) << "piece " << k << ": file " << h.file + 1 << " cut short";
        } else {
            EXPECT_EQ(m, file.size() - from) << "piece " << k << ": file " << h.file + 1 << " to its end";
        }
        cut_at = from + m;
        at += m;
    }
    return at;
}

struct play_out_row {
    const char* name;
    geometry_case geometry;
    std::vector<listed_file> files;
    std::vector<script_step> script;
    std::vector<heard_piece> heard;
};

class WordsInThePlayOut : public ::testing::TestWithParam<play_out_row> {};

}  // namespace

// Each word typed while the device plays out what it holds after the
// thread has sent a file's last frame (the last file of the list, or in
// Direct Input the file before a change of rate): it acts there as it
// does mid-file, and the recording is the files' frames in order with the
// pause's silence between, nothing lost or repeated.
TEST_P(WordsInThePlayOut, ActAsTheyDoMidFile)
{
    const play_out_row& row = GetParam();
    player_fixture p(settings_for(row.geometry));
    p.run.clocked.profile = "usb_dac";
    std::vector<bytes_t> files;
    for (size_t k = 0; k < row.files.size(); ++k)
        files.push_back(make_flac(p.music + "/" + std::to_string(k + 1) + ".flac", row.files[k].seconds, int(k) + 1,
                                  row.files[k].rate));
    const player_result r = p.play(row.script);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const bytes_t all = r.sink_all();
    EXPECT_EQ(expect_pieces(all, files, row.heard), all.size()) << "nothing else was played";
    EXPECT_TRUE(r.underruns.empty()) << r.underruns.size() << " underruns";
}

// Three-second files: on a 2 s buffer the thread has sent the last frame a
// second in; on the default 500 ms one, two and a half seconds in.
INSTANTIATE_TEST_SUITE_P(
    LastFileAndBeforeARateChange, WordsInThePlayOut,
    ::testing::Values(
        play_out_row{"PauseDirectInputMmap2s",
                     {"", 1, 0, long_buffer_us},
                     {{3.0, 44100}},
                     {{"(1/1)", 2200, "b\n"}, {"", 500, "b\n"}},
                     {{0, 0, piece_end::cut}, {0, 0, piece_end::resumed}}},
        play_out_row{"PauseFullMemoryRwDefaultBuffer",
                     {"", 0, 1, -1},
                     {{3.0, 44100}},
                     {{"(1/1)", 2600, "b\n"}, {"", 500, "b\n"}},
                     {{0, 0, piece_end::cut}, {0, 0, piece_end::resumed}}},
        play_out_row{"SeekBackFullMemoryMmap2s",
                     {"", 0, 0, long_buffer_us},
                     {{3.0, 44100}},
                     {{"(1/1)", 2200, "1\n"}},
                     {{0, 0, piece_end::cut}, {0, 1, piece_end::whole}}},
        play_out_row{"PreviousDirectInputRw2s",
                     {"", 1, 1, long_buffer_us},
                     {{2.0, 44100}, {3.0, 44100}},
                     {{"(2/2)", 2200, "p\n"}},
                     {{0, 0, piece_end::whole}, {1, 0, piece_end::cut}, {0, 0, piece_end::whole},
                      {1, 0, piece_end::whole}}},
        // A period of a second, which a take-back keeps playing: the seek
        // comes while the drain plays it, which ends the file as the frames
        // kept at a take-back are played mid-file; the target is in the
        // file heard, not the next one.
        play_out_row{"SeekInTheDrainFullMemoryMmap2s",
                     {"", 0, 0, long_buffer_us, 1000000},
                     {{3.0, 44100}, {2.0, 44100}},
                     {{"(1/2)", 2500, "1\n"}},
                     {{0, 0, piece_end::whole}, {0, 1, piece_end::whole}, {1, 0, piece_end::whole}}},
        play_out_row{"SeekInTheDrainDirectInputRw2s",
                     {"", 1, 1, long_buffer_us, 1000000},
                     {{3.0, 44100}},
                     {{"(1/1)", 2500, "1\n"}},
                     {{0, 0, piece_end::whole}, {0, 1, piece_end::whole}}},
        play_out_row{"PauseBeforeARateChangeDirectInputMmap2s",
                     {"", 1, 0, long_buffer_us},
                     {{3.0, 44100}, {1.0, 48000}},
                     {{"(1/2)", 2200, "b\n"}, {"", 500, "b\n"}},
                     {{0, 0, piece_end::cut}, {0, 0, piece_end::resumed}, {1, 0, piece_end::whole}}}),
    [](const auto& info) { return std::string(info.param.name); });
