#include <gtest/gtest.h>

#include <string>

#include "core/input_backend.hpp"
#include "input/ffmpeg_input.hpp"
#include "input/ffmpeg_length.hpp"
#include "input/radio_file.hpp"
#include "input_reading.hpp"
#include "local_http_server.hpp"
#include "support/files.hpp"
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

class Radio : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ffmpeg_init(); }
    void TearDown() override { input_backend.close_input(1); }

    std::string station(const std::string& first_line)
    {
        const std::string path = dir / "station.rad";
        write_file(path, first_line + "\r\nhttp://127.0.0.1:9/never-this-one\n");
        return path;
    }

    // An MP3 without a Xing header: over a stream of unknown length it
    // states no duration, like a live station.
    std::string make_stream(const std::string& name)
    {
        const std::string path = dir / name;
        make_fixture("ffmpeg -v error -nostdin -y -f lavfi -i "
                     "'aevalsrc=exprs=0.4*sin(2*PI*(300+200*t)*t)|0.2*sin(2*PI*(700-100*t)*t):s=44100:d=1' "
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
    const int handle = open_input(station(server.url("live.mp3")).c_str());
    ASSERT_EQ(handle, 1);
    audio_format_t f;
    ASSERT_EQ(input_backend.get_format(handle, &f), 1);
    EXPECT_EQ(f.sample_rate, 44100);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.sample_kind, sample_kind_float);
    EXPECT_EQ(input_backend.get_length(handle), radio_length_ms / 1000.0);
    EXPECT_STREQ(title_line, "   Band      Song");

    // "i" reads the title again through a fresh connection.
    title_line[0] = '\0';
    refresh_input_title();
    EXPECT_STREQ(title_line, "   Band      Song");

    EXPECT_EQ(read_until_end(handle, unaligned_chunks()), ffmpeg_decode(mp3, "f32le"));
    // The stream itself, the title at open, the title again.
    EXPECT_EQ(server.requests(), std::vector<std::string>(3, "/live.mp3"));
}

TEST_F(Radio, TitleIsTheStreamTitleTheStationSends)
{
    const std::string mp3 = make_stream("live.mp3");
    server.set_icy_title("Band - Song of the hour");
    ASSERT_EQ(open_input(station(server.url("live.mp3")).c_str()), 1);
    EXPECT_STREQ(title_line, "Band - Song of the hour");
    server.set_icy_title("Next - One");
    refresh_input_title();
    EXPECT_STREQ(title_line, "Next - One");
    // The metadata blocks are taken out of the audio.
    EXPECT_EQ(read_until_end(1, unaligned_chunks()), ffmpeg_decode(mp3, "f32le"));
}

TEST_F(Radio, PlaysAnHlsStation)
{
    make_fixture("cd " + shell_quote(dir.path()) +
                 " && ffmpeg -v error -nostdin -y -f lavfi -i 'aevalsrc=exprs=0.4*sin(2*PI*(300+200*t)*t):s=48000:d=3' "
                 "-c:a aac -b:a 64k -f hls -hls_time 1 -hls_list_size 0 list.m3u8");
    const int handle = open_input(station(server.url("list.m3u8")).c_str());
    ASSERT_EQ(handle, 1);
    EXPECT_EQ(read_until_end(handle, unaligned_chunks()), ffmpeg_decode(dir / "list.m3u8", "f32le"));
    EXPECT_GE(server.requests().size(), 3u);
}

TEST_F(Radio, AStationFileCannotReachLocalFilesOrOtherProtocols)
{
    const std::string wav = dir / "local.wav";
    make_fixture("ffmpeg -v error -nostdin -y -f lavfi -i 'sine=d=0.2' -c:a pcm_s16le " + shell_quote(wav));
    ASSERT_EQ(open_input(wav.c_str()), 1);  // the file itself is fine

    for (const std::string& url : {"file:" + wav, wav, "concat:" + wav + "|" + wav,
                                   "subfile,,start,0,end,0,,:" + wav, "async:file:" + wav,
                                   "cache:file:" + wav, "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x"}) {
        SCOPED_TRACE(url);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(open_input(station(url).c_str()), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Radio, AMissingStationFileFails)
{
    EXPECT_EQ(open_input((dir / "absent.rad").c_str()), 0);
}

}  // namespace
