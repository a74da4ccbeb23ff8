// Radio stations through local HTTP and HTTPS servers: streams, titles, stops,
// timeouts, certificates.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/media_input.hpp"
#include "ffmpeg/ffmpeg_input.hpp"
#include "ffmpeg/ffmpeg_length.hpp"
#include "ffmpeg/radio_file.hpp"
#include "input_reading.hpp"
#include "local_http_server.hpp"
#include "support/files.hpp"
#include "support/local_tls_server.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(RadioFile, UrlIsTheFirstLineOfAtMost512Bytes)
{
    struct url_case {
        std::string text;
        std::string url;
    } cases[] = {
        {"http://a/b\r\nhttp://c/d\n", "http://a/b"},
        {"http://a/b\nrest", "http://a/b"},
        {"http://a/b\rrest", "http://a/b"},
        {"http://no-line-end", "http://no-line-end"},
        {std::string("http://a\0b", 10), "http://a"},
        {"", ""},
        {"\nhttp://second-line", ""},
        {"http://" + std::string(600, 'x'), "http://" + std::string(505, 'x')},
    };
    for (const url_case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(radio_url_from_text(c.text.data(), c.text.size()), c.url);
    }
}

using steady = std::chrono::steady_clock;

long long ms_since(steady::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t).count();
}

class Radio : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ffmpeg_init(); }
    void TearDown() override
    {
        ::unsetenv("TESSALY_NETWORK_TIMEOUT_MS");
        ::unsetenv("TESSALY_CA_FILE");
    }

    std::string station(const std::string& first_line)
    {
        const std::string path = dir / "station.rad";
        write_file(path, first_line + "\r\nhttp://127.0.0.1:9/never-this-one\n");
        return path;
    }

    // An MP3 without a Xing header: over a stream of unknown length it
    // states no duration, like a live station.
    // A station that stalls halfway must have sent FFmpeg enough to
    // recognise the format: `seconds` 4 does.
    std::string make_stream(const std::string& name, int seconds = 1)
    {
        const std::string path = dir / name;
        make_fixture("ffmpeg -v error -nostdin -y -f lavfi -i "
                     "'aevalsrc=exprs=0.4*sin(2*PI*(300+200*t)*t)|0.2*sin(2*PI*(700-100*t)*t):s=44100:d=" +
                     std::to_string(seconds) + "' "
                     "-c:a libmp3lame -b:a 128k -write_xing 0 -metadata title=Song -metadata artist=Band " +
                     shell_quote(path));
        return path;
    }

    temp_dir dir;
    local_http_server server{dir.path()};
};

TEST_F(Radio, PlaysAStationFromALocalHttpServer)
{
    const std::string mp3 = make_stream("live.mp3");
    opened_file in(station(server.url("live.mp3")));
    ASSERT_TRUE(in.ok());
    const audio_format_t f = in->format();
    EXPECT_EQ(f.sample_rate, 44100);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.sample_kind, sample_kind_float);
    EXPECT_EQ(in->length_seconds(), radio_length_ms / 1000.0);
    EXPECT_EQ(title_line.get(), "   Band      Song");

    // "i" reads the title again through a fresh connection.
    title_line.clear();
    refresh_input_title();
    EXPECT_EQ(title_line.get(), "   Band      Song");

    EXPECT_EQ(read_until_end(*in, unaligned_chunks()), ffmpeg_decode(mp3, "f32le"));
    // The stream itself, the title at open, the title again.
    EXPECT_EQ(server.requests(), std::vector<std::string>(3, "/live.mp3"));
}

TEST_F(Radio, TitleIsTheStreamTitleTheStationSends)
{
    const std::string mp3 = make_stream("live.mp3");
    server.set_icy_title("Band - Song of the hour");
    opened_file in(station(server.url("live.mp3")));
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(title_line.get(), "Band - Song of the hour");
    server.set_icy_title("Next - One");
    refresh_input_title();
    EXPECT_EQ(title_line.get(), "Next - One");
    // The metadata blocks are taken out of the audio.
    EXPECT_EQ(read_until_end(*in, unaligned_chunks()), ffmpeg_decode(mp3, "f32le"));
}

TEST_F(Radio, PlaysAnHlsStation)
{
    make_fixture("cd " + shell_quote(dir.path()) +
                 " && ffmpeg -v error -nostdin -y -f lavfi -i 'aevalsrc=exprs=0.4*sin(2*PI*(300+200*t)*t):s=48000:d=3' "
                 "-c:a aac -b:a 64k -f hls -hls_time 1 -hls_list_size 0 list.m3u8");
    opened_file in(station(server.url("list.m3u8")));
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(read_until_end(*in, unaligned_chunks()), ffmpeg_decode(dir / "list.m3u8", "f32le"));
    EXPECT_GE(server.requests().size(), 3u);
}

TEST_F(Radio, AStationFileCannotReachLocalFilesOrOtherProtocols)
{
    const std::string wav = dir / "local.wav";
    make_fixture("ffmpeg -v error -nostdin -y -f lavfi -i 'sine=d=0.2' -c:a pcm_s16le " + shell_quote(wav));
    ASSERT_TRUE(opened_file(wav).ok());  // the file itself is fine

    for (const std::string& url : {"file:" + wav, wav, "concat:" + wav + "|" + wav,
                                   "subfile,,start,0,end,0,,:" + wav, "async:file:" + wav,
                                   "cache:file:" + wav, "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x"}) {
        SCOPED_TRACE(url);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(opened_file(station(url)).ok());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_TRUE(server.requests().empty());
}

// A stop request set from another thread ends an open that waits on a
// station that never answers, and a read that waits on one that stopped
// sending, long before the network timeout would.
TEST_F(Radio, AStopRequestEndsABlockedOpenOrReadAtOnce)
{
    ::setenv("TESSALY_NETWORK_TIMEOUT_MS", "30000", 1);
    const std::string mp3 = make_stream("live.mp3", 4);
    for (const bool stalled_read : {false, true}) {
        SCOPED_TRACE(stalled_read ? "read" : "open");
        relaxed<uint8_t> stop{0};
        input_request request;
        request.stop = &stop;
        const std::string rad = station(server.url(stalled_read ? "stall/live.mp3" : "silent"));
        std::thread stopper;
        auto stop_soon = [&] {
            stopper = std::thread([&stop] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                stop = 1;
            });
        };
        const auto start = steady::now();
        if (!stalled_read) {
            stop_soon();
            EXPECT_FALSE(opened_file(rad, request).ok());
        } else {
            opened_file in(rad, request);
            ASSERT_TRUE(in.ok());
            stop_soon();
            // Half the stream arrived: it is delivered, then the wait for
            // the rest is cut short.
            EXPECT_GT(read_until_end(*in, unaligned_chunks()).size(), 44100u / 4 * 8);
        }
        // Against the 30 s timeout, not a measure of speed (that is the
        // real binary's, at real-time priority): a stop that went unheard
        // waits 30 s, one that was heard takes 0.3 s plus whatever a
        // machine busy with other work adds, never ten times that.
        EXPECT_LT(ms_since(start), 10000);
        stopper.join();
    }
}

// Without a stop, a station that never answers or stops sending is given up
// after the network timeout (lowered here), with the reason.
TEST_F(Radio, ASilentStationIsGivenUpAfterTheTimeoutWithTheReason)
{
    ::setenv("TESSALY_NETWORK_TIMEOUT_MS", "300", 1);
    const std::string mp3 = make_stream("live.mp3", 4);
    const bytes_t whole = ffmpeg_decode(mp3, "f32le");

    auto start = steady::now();
    const opened_file silent(station(server.url("silent")));
    EXPECT_FALSE(silent.ok());
    // The lowered timeout against the default 10 s: a loaded machine delays
    // a 0.3 s timeout by far less than the bound's margin.
    EXPECT_LT(ms_since(start), 5000);
    const status& failure = silent.opened().failure;
    EXPECT_EQ(failure.what(), fault::library_refused);
    EXPECT_NE(failure.detail().find("timed out"), std::string::npos) << failure.detail();

    opened_file in(station(server.url("stall/live.mp3")));
    ASSERT_TRUE(in.ok());
    start = steady::now();
    const bytes_t got = read_until_end(*in, unaligned_chunks());
    EXPECT_LT(ms_since(start), 5000);
    // What arrived is a prefix of the whole stream, up to the frame the
    // stall cut.
    EXPECT_GT(got.size(), whole.size() / 4);
    EXPECT_LT(got.size(), whole.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
}

// A live station has no length to seek in: a seek is refused, opens no new
// connection and the stream goes on where it was.
TEST_F(Radio, ALiveStationDoesNotSeek)
{
    const std::string mp3 = make_stream("live.mp3");
    server.set_endless_rate(64000);
    opened_file in(station(server.url("endless/live.mp3")));
    ASSERT_TRUE(in.ok());
    EXPECT_NE(in->format().flags & stream_live, 0);
    const bytes_t whole = ffmpeg_decode(mp3, "f32le");
    bytes_t got(whole.size() / 2);
    ASSERT_EQ(in->read(got.data(), int(got.size() / 2)), int(got.size() / 2));
    const size_t requests = server.requests().size();
    const auto start = steady::now();
    EXPECT_EQ(in->seek(44100 * 30).what(), fault::seek_impossible);
    ASSERT_EQ(in->read(got.data() + got.size() / 2, int(got.size() / 2)), int(got.size() / 2));
    // No wait on the network either (the 10 s timeout is what a blocked
    // seek would cost; the rest of the stream arrives in about 0.5 s).
    EXPECT_LT(ms_since(start), 5000);
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
}

// HTTPS stations are verified against the trusted certificates (here the
// test's own, named by TESSALY_CA_FILE): one whose certificate does not
// chain to them, or names another host, is refused with the reason.
TEST_F(Radio, HttpsStationsAreVerifiedAgainstTheTrustedCertificates)
{
    const std::string mp3 = make_stream("live.mp3");
    const std::string trusted = make_test_certificate(dir.path(), "trusted", "IP:127.0.0.1");
    const std::string stranger = make_test_certificate(dir.path(), "stranger", "IP:127.0.0.1");
    const std::string elsewhere = make_test_certificate(dir.path(), "elsewhere", "DNS:radio.example");
    write_file(dir / "authorities.pem", read_text(trusted) + read_text(elsewhere));
    ::setenv("TESSALY_CA_FILE", (dir / "authorities.pem").c_str(), 1);

    struct tls_case {
        const char* name;
        std::string certificate;
        const char* reason;  // empty: accepted
    } cases[] = {
        {"trusted", trusted, ""},
        {"not trusted", stranger, "certificate failed verification"},
        {"another host's", elsewhere, "does not match hostname 127.0.0.1"},
    };
    for (const tls_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = c.certificate.substr(0, c.certificate.size() - 4) + ".key";
        local_tls_server tls(dir.path(), c.certificate, key);
        opened_file in(station(tls.url("live.mp3")));
        const std::string& reason = in.opened().failure.detail();
        if (c.reason[0] == '\0') {
            ASSERT_TRUE(in.ok()) << reason;
            EXPECT_EQ(read_until_end(*in, unaligned_chunks()), ffmpeg_decode(mp3, "f32le"));
        } else {
            EXPECT_FALSE(in.ok());
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
    // Without the test's authority the system's store applies, which does
    // not know it.
    ::unsetenv("TESSALY_CA_FILE");
    local_tls_server tls(dir.path(), trusted, dir / "trusted.key");
    const opened_file in(station(tls.url("live.mp3")));
    EXPECT_FALSE(in.ok());
    const std::string& reason = in.opened().failure.detail();
    EXPECT_NE(reason.find("certificate failed verification"), std::string::npos) << reason;
}

// A station file names a web address and nothing else: blanks around it are
// trimmed; any other scheme (a raw TCP or TLS stream to any host and port,
// an HLS or crypto wrapper), an empty file or garbage is refused with the
// reason before anything is opened.
TEST_F(Radio, AStationFileNamesOnlyAWebAddress)
{
    const std::string mp3 = make_stream("live.mp3");
    const std::string port = std::to_string(server.port());
    const struct {
        std::string line;
        fault failure;  // none: plays
    } cases[] = {
        {"  \t" + server.url("live.mp3") + " \t", fault::none},
        {"HTTP://127.0.0.1:" + port + "/live.mp3", fault::none},
        {"tcp://127.0.0.1:" + port, fault::station_not_web},
        {"tls://127.0.0.1:" + port, fault::station_not_web},
        {"crypto:" + server.url("live.mp3"), fault::station_not_web},
        {"hls:" + server.url("live.mp3"), fault::station_not_web},
        {"http:/127.0.0.1/live.mp3", fault::station_not_web},
        {"", fault::station_names_nothing},
        {" \t ", fault::station_names_nothing},
        {"\x01\x02garbage", fault::station_not_web},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t requests = server.requests().size();
        const opened_file in(station(c.line));
        if (c.failure == fault::none) {
            ASSERT_TRUE(in.ok()) << int(in.opened().failure.what());
            EXPECT_EQ(read_until_end(*in, unaligned_chunks()), ffmpeg_decode(mp3, "f32le"));
        } else {
            EXPECT_FALSE(in.ok());
            EXPECT_EQ(in.opened().failure.what(), c.failure);
            EXPECT_EQ(server.requests().size(), requests);
        }
    }
}

// A station that sends a byte now and then never lets a single wait run
// out; its open as a whole is given up at the deadline (twice the network
// timeout, lowered here), with the reason. Should it not be, a stop ends
// the open after 20 s and the reason tells.
TEST_F(Radio, AStationThatTricklesIsGivenUpAtTheOpenDeadline)
{
    ::setenv("TESSALY_NETWORK_TIMEOUT_MS", "300", 1);
    make_stream("live.mp3", 4);
    server.set_endless_rate(20);
    relaxed<uint8_t> stop{0};
    input_request request;
    request.stop = &stop;
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = 1;
    });
    const opened_file in(station(server.url("endless/live.mp3")), request);
    done = true;
    stopper.join();
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(in.opened().failure.what(), fault::station_too_slow);
}

TEST_F(Radio, AMissingStationFileFails)
{
    const opened_file in(dir / "absent.rad");
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(in.opened().failure.what(), fault::station_file_unreadable);
}

}  // namespace
