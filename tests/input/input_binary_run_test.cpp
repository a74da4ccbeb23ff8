// The two PCM backends through the real binary: what reaches the device sink
// is what the backend decoded, packed for a 32-bit device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "core/media_input.hpp"
#include "input_reading.hpp"
#include "local_http_server.hpp"
#include "support/dsd_writers.hpp"
#include "support/files.hpp"
#include "support/local_tls_server.hpp"
#include "support/player_run.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"
#include "wavpack_fixtures.hpp"

namespace {

struct binary_run {
    temp_dir work;
    settings_t settings_file;

    binary_run(int direct_input, int dsd_mode)
    {
        settings_file.colour = 0;
        settings_file.direct_input = direct_input;
        settings_file.dsd_mode = dsd_mode;
        write_player_settings(work.path(), settings_file);
    }

    // Started with a file, the player detaches, plays it and ends.
    bytes_t play(const std::string& file)
    {
        player_run_options options;
        options.workdir = work.path();
        options.args = {file};
        const player_result r = run_player_binary(options);
        EXPECT_EQ(r.exit_status, 0);
        return quiet_sink_bytes(work.path(), 1500, 60000);
    }
};

// 16-bit samples as 32-bit device words.
bytes_t widen16(const bytes_t& s16)
{
    bytes_t out;
    for (size_t i = 0; i + 2 <= s16.size(); i += 2)
        out.insert(out.end(), {0, 0, s16[i], s16[i + 1]});
    return out;
}

// Floats as 32-bit device words: x 2^23, truncated, clamped to 24 bits, shifted up by 8.
bytes_t float_words(const bytes_t& f32)
{
    bytes_t out(f32.size());
    for (size_t i = 0; i + 4 <= f32.size(); i += 4) {
        float f;
        std::memcpy(&f, f32.data() + i, 4);
        const double v = std::trunc(double(f) * 8388608.0);
        const int32_t s = v > 8388607 ? 8388607 : v < -8388608 ? -8388608 : int32_t(v);
        const uint32_t w = uint32_t(s) << 8;
        std::memcpy(out.data() + i, &w, 4);
    }
    return out;
}

// wvunpack's raw samples of `container` bytes (8-bit ones unsigned) at the
// top of 32-bit device words.
bytes_t at_top_of_word(const bytes_t& raw, int container)
{
    bytes_t out;
    for (size_t i = 0; i + size_t(container) <= raw.size(); i += size_t(container)) {
        out.insert(out.end(), size_t(4 - container), 0);
        out.insert(out.end(), raw.begin() + long(i), raw.begin() + long(i) + container);
        if (container == 1)
            out.back() ^= 0x80;
    }
    return out;
}

std::string tone_file(const temp_dir& dir, const std::string& name, const std::string& codec, double seconds)
{
    const std::string path = dir / name;
    make_fixture("ffmpeg -v error -nostdin -y -f lavfi -i "
                 "'aevalsrc=exprs=0.5*sin(2*PI*(300+200*t)*t)|0.3*sin(2*PI*(500+150*t)*t+1):s=44100:d=" +
                 std::to_string(seconds) + "' " + codec + " " + shell_quote(path));
    return path;
}

// Plays the file detached in Full Memory and in Direct Input mode; the sink
// must hold exactly one of the acceptable byte streams each time.
void expect_played_in_both_modes(const std::string& file, int dsd_mode, const std::vector<bytes_t>& acceptable)
{
    for (int direct : {0, 1}) {
        SCOPED_TRACE(direct ? "Direct Input" : "Full Memory");
        binary_run run(direct, dsd_mode);
        const bytes_t sink = run.play(file);
        EXPECT_TRUE(std::find(acceptable.begin(), acceptable.end(), sink) != acceptable.end())
            << sink.size() << " bytes against " << acceptable.front().size();
    }
}

TEST(InputThroughTheBinary, FfmpegFilePlaysBitPerfectInBothMemoryModes)
{
    temp_dir dir;
    const std::string flac = tone_file(dir, "a.flac", "-c:a flac -sample_fmt s16", 1.0);
    expect_played_in_both_modes(flac, 0, {widen16(ffmpeg_decode(flac, "s16le"))});
}

TEST(InputThroughTheBinary, RadioStationPlaysFromALocalServer)
{
    temp_dir dir;
    const std::string mp3 = tone_file(dir, "live.mp3", "-c:a libmp3lame -b:a 128k -write_xing 0", 1.0);
    local_http_server server(dir.path());
    write_file(dir / "station.rad", server.url("live.mp3") + "\n");
    binary_run run(1, 0);
    const bytes_t sink = run.play(dir / "station.rad");
    const bytes_t expected = float_words(ffmpeg_decode(mp3, "f32le"));
    EXPECT_TRUE(sink == expected) << sink.size() << " bytes against " << expected.size();
}

// A music directory holding station files, and the settings to play them
// from it in one memory mode through the file sink.
struct station_run {
    temp_dir work;
    std::string music = work / "music";

    station_run(int direct_input, const std::vector<std::pair<std::string, std::string>>& stations)
    {
        make_dirs(music);
        for (const auto& [name, url] : stations)
            write_file(music + "/" + name, url + "\n");
        settings_t s;
        s.colour = 0;
        s.direct_input = direct_input;
        s.period_time = 10000;
        s.buffer_time = 80000;
        write_player_settings(work.path(), s, music);
    }

    player_result run(std::vector<script_step> script, std::vector<std::string> env = {})
    {
        player_run_options options;
        options.workdir = work.path();
        options.script = std::move(script);
        options.env = std::move(env);
        options.timeout_ms = 20000;
        // The runs bound how long the console takes to answer.
        options.realtime = true;
        return run_player_binary(options);
    }
};

// A station that accepts the connection and never answers: "s" typed while
// the thread waits on it brings the console back at once, and "x" ends the
// process at once, in both memory modes. The network timeout is set far
// beyond the run's own, so only the stop can answer.
TEST(InputThroughTheBinary, SilentStationNeverHoldsTheConsole)
{
    temp_dir dir;
    local_http_server server(dir.path());
    for (int direct : {0, 1}) {
        SCOPED_TRACE(direct ? "Direct Input" : "Full Memory");
        station_run station(direct, {{"silent.rad", server.url("silent")}});
        const player_result r = station.run({{"> ", 0, "1\n"},
                                             {"", 400, "s\n"},
                                             {"", 0, "lp7\n"},
                                             {"Lines per page: 7", 0, "1\n"},
                                             {"", 400, "x\n"}},
                                            {"TESSALY_NETWORK_TIMEOUT_MS=60000"});
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        EXPECT_EQ(r.exit_status, 0);
        // "s" and the settings word after it were answered within a second...
        EXPECT_LT(r.step_written_ms[3] - r.step_written_ms[1], 1000) << r.out << r.err;
        // ...and "x" ended the process within one.
        EXPECT_LT(r.ended_ms - r.step_written_ms[4], 1000);
        EXPECT_TRUE(r.sink_all().empty());
        // A stop is no failure to report.
        EXPECT_EQ(r.err.find("Cannot play"), std::string::npos) << r.err;
    }
    // At most one connection per play, each asking for the station unless
    // the stop closed it before its request was sent; the first play of
    // each mode, stopped 400 ms in, had sent its request.
    const std::vector<std::string> received = server.received();
    EXPECT_LE(received.size(), 4u);
    for (const std::string& request : received)
        EXPECT_TRUE(request.empty() || request.rfind("GET /silent HTTP/1.1\r\n", 0) == 0) << request;
    EXPECT_GE(server.requests().size(), 2u);
}

// A station that sends without end: in Full Memory mode it plays as it
// arrives, with a notice; in both modes a seek is refused with a message
// and "s" stops it at once. What reached the device is the stream from its
// first sample.
TEST(InputThroughTheBinary, EndlessStationPlaysAsAStreamRefusesSeeksAndStopsAtOnce)
{
    temp_dir dir;
    const std::string mp3 = tone_file(dir, "live.mp3", "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0", 2.0);
    const bytes_t expected = float_words(ffmpeg_decode(mp3, "f32le"));
    local_http_server server(dir.path());
    server.set_endless_rate(32000);  // twice the stream's pace
    for (int direct : {0, 1}) {
        SCOPED_TRACE(direct ? "Direct Input" : "Full Memory");
        station_run station(direct, {{"endless.rad", server.url("endless/live.mp3")}});
        const player_result r = station.run({{"> ", 0, "1\n"},
                                             {"Length: ", 300, "30\n"},
                                             {"No seeking in a live stream", 300, "s\n"},
                                             {"", 0, "lp7\n"},
                                             {"Lines per page: 7", 0, "x\n"}});
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out.find("Live stream: played as it arrives") != std::string::npos, direct == 0) << r.out;
        EXPECT_LT(r.step_written_ms[4] - r.step_written_ms[2], 1000);
        const bytes_t sink = r.sink_all();
        EXPECT_GT(sink.size(), expected.size() / 8);
        const size_t n = std::min(sink.size(), expected.size());
        EXPECT_TRUE(std::equal(sink.begin(), sink.begin() + long(n), expected.begin()));
    }
}

// HTTPS stations in one play list: the one whose certificate chains to the
// trusted authority (the test's own, named by TESSALY_CA_FILE) plays bit
// for bit; the next, whose certificate nobody vouches for, is refused with
// the reason and nothing of it reaches the device.
TEST(InputThroughTheBinary, HttpsStationPlaysOnlyWithATrustedCertificate)
{
    temp_dir dir;
    const std::string mp3 = tone_file(dir, "live.mp3", "-c:a libmp3lame -b:a 128k -write_xing 0", 1.0);
    const std::string trusted = make_test_certificate(dir.path(), "trusted", "IP:127.0.0.1");
    const std::string stranger = make_test_certificate(dir.path(), "stranger", "IP:127.0.0.1");
    local_tls_server good(dir.path(), trusted, dir / "trusted.key");
    local_tls_server bad(dir.path(), stranger, dir / "stranger.key");
    station_run station(1, {{"1.rad", good.url("live.mp3")}, {"2.rad", bad.url("live.mp3")}});
    std::vector<script_step> script{{"> ", 0, "1\n"}};
    wait_until_stopped(script);
    script.push_back({"", 0, "x\n"});
    const player_result r = station.run(script, {"TESSALY_CA_FILE=" + trusted});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_NE(r.err.find("2.rad: Peer certificate failed verification"), std::string::npos) << r.err;
    const bytes_t sink = r.sink_all();
    const bytes_t expected = float_words(ffmpeg_decode(mp3, "f32le"));
    EXPECT_TRUE(sink == expected) << sink.size() << " bytes against " << expected.size();
}

TEST(InputThroughTheBinary, WavpackPlaysBitPerfectInBothMemoryModes)
{
    temp_dir dir;
    write_wav(dir / "a.wav", 2, 44100, 16, test_tones(2, 44100, 44100));
    wavpack_pack(dir / "a.wav", dir / "a.wv");
    expect_played_in_both_modes(dir / "a.wv", 0, {widen16(wvunpack_raw(dir / "a.wv"))});
}

// A WavPack file of each layout of valid bits in a container, made from
// WAVE_FORMAT_EXTENSIBLE sources, in one play list: on the 32-bit device
// every sample must be wvunpack's, placed at the top of its word. A sample
// taken by its valid bits instead of its container is full-scale noise.
TEST(InputThroughTheBinary, WavpackOfEveryValidBitsAndContainerReachesTheDeviceExactly)
{
    struct layout_case {
        int valid, container;
        bool is_float;
    } cases[] = {{8, 8, false},   {12, 16, false}, {16, 16, false}, {16, 24, false}, {20, 24, false},
                 {24, 24, false}, {24, 32, false}, {32, 32, false}, {32, 32, true}};
    temp_dir work;
    const std::string music = work / "music";
    make_dirs(music);
    std::vector<bytes_t> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const layout_case& c = cases[i];
        wav_layout l;
        l.valid_bits = c.valid;
        l.container_bits = c.container;
        l.is_float = c.is_float;
        l.extensible = true;
        const std::string name = music + "/" + std::to_string(10 + i);
        write_file(name + ".wav", make_wav(l, test_tones(2, 44100, 22050, 0.5)));
        wavpack_pack(name + ".wav", name + ".wv");
        std::remove((name + ".wav").c_str());
        const bytes_t raw = wvunpack_raw(name + ".wv");
        std::remove((name + ".wv.raw").c_str());
        expected.push_back(c.is_float ? float_words(raw) : at_top_of_word(raw, c.container / 8));
    }
    write_sink_settings(work.path(), music);
    player_run_options options;
    options.workdir = work.path();
    options.timeout_ms = 60000;
    options.script = {{"> ", 0, "1\n"}};
    wait_until_stopped(options.script);
    options.script.push_back({"", 0, "x\n"});
    const player_result r = run_player_binary(options);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_EQ(r.sink.size(), expected.size()) << r.err;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].valid) + " bits in " + std::to_string(cases[i].container) +
                     (cases[i].is_float ? " float" : ""));
        EXPECT_TRUE(r.sink[i] == expected[i]) << r.sink[i].size() << " bytes against " << expected[i].size();
    }
}

// DSD bytes (interleaved by channel) in DoP words, markers alternating.
bytes_t dop_words(const bytes_t& dsd, int channels)
{
    bytes_t out;
    const size_t frames = dsd.size() / size_t(channels) / 2;
    for (size_t j = 0; j < frames; ++j)
        for (int c = 0; c < channels; ++c)
            out.insert(out.end(), {0, dsd[(2 * j + 1) * channels + c], dsd[2 * j * channels + c],
                                   uint8_t(j % 2 ? 0xFA : 0x05)});
    return out;
}

// Native DSD as the device gets it: four bytes of a channel per word, the
// earliest byte first (DSD_U32_BE) or last (DSD_U32_LE).
bytes_t regrouped(const bytes_t& dsd, int channels, bool big_endian)
{
    bytes_t out;
    const size_t groups = dsd.size() / size_t(4 * channels);
    for (size_t g = 0; g < groups; ++g)
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < 4; ++k)
                out.push_back(dsd[(g * 4 + size_t(big_endian ? k : 3 - k)) * channels + c]);
    return out;
}

TEST(InputThroughTheBinary, WavpackDsdPlaysAsDopAndAsNativeDsd)
{
    temp_dir dir;
    const int bytes_per_channel = 352800 / 2;  // half a second of DSD64
    const std::string wv = make_dsd_wavpack(dir.path(), "dsd", 2, bytes_per_channel);
    const bytes_t dsd = wvunpack_raw(wv);
    expect_played_in_both_modes(wv, 1, {dop_words(dsd, 2)});
    // The device format (big- or little-endian DSD words) is the device's choice.
    expect_played_in_both_modes(wv, 2, {regrouped(dsd, 2, true), regrouped(dsd, 2, false)});
}

TEST(InputThroughTheBinary, WavpackDsdAsPcmPlaysTheDecimatedStream)
{
    temp_dir dir;
    const std::string wv = make_dsd_wavpack(dir.path(), "dsd", 2, 352800 / 4);
    // The backend in-process is the reference: the binary must send exactly its words.
    opened_file in(wv);
    ASSERT_TRUE(in.ok());
    expect_played_in_both_modes(wv, 0, {read_until_end(*in, {65536})});
}

TEST(InputThroughTheBinary, DotTwoJumpsToTheSecondTrackOfAnEmbeddedCueSheet)
{
    // Eight seconds with the second track at 0:06; with a small device
    // buffer the sink takes the stream at about real time, so a jump typed as
    // soon as the file is announced comes well before the second track.
    temp_dir dir;
    make_dirs(dir / "music");
    write_file(dir / "album.cue", "PERFORMER \"Band\"\nTITLE \"Record\"\nFILE \"a.wav\" WAVE\n"
                                  "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                                  "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:06:00\n");
    write_wav(dir / "a.wav", 2, 44100, 16, test_tones(2, 44100, 8 * 44100, 0.3));
    const std::string wv = dir / "music/album.wv";
    wavpack_pack(dir / "a.wav", wv, {"cuesheet=@" + dir / "album.cue"});
    const bytes_t expected = widen16(wvunpack_raw(wv));
    const size_t track2 = size_t(6) * 44100 * 8;

    temp_dir work;
    settings_t s;
    s.colour = 0;
    s.direct_input = 1;
    s.period_time = 5000;
    s.buffer_time = 40000;
    write_player_settings(work.path(), s, dir / "music");
    player_run_options options;
    options.workdir = work.path();
    options.timeout_ms = 60000;
    // Entry 1 plays the file; once it runs, ".2"; then to the end.
    options.script = {{"> ", 0, "1\n"}, {"Length: ", 0, ".2\n"}};
    wait_until_stopped(options.script);
    const player_result r = run_player_binary(options);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_NE(r.out.find("02   00:06   Two"), std::string::npos) << r.out;

    const bytes_t sink = r.sink_all();
    // The jump may come before the first bytes reach the device.
    ASSERT_GE(sink.size(), expected.size() - track2);
    ASSERT_LT(sink.size(), expected.size());
    const size_t before_jump = sink.size() - (expected.size() - track2);
    EXPECT_LT(before_jump, track2);
    EXPECT_TRUE(std::equal(sink.begin(), sink.begin() + long(before_jump), expected.begin()));
    EXPECT_TRUE(std::equal(sink.begin() + long(before_jump), sink.end(), expected.begin() + long(track2)));
}

}  // namespace
