// FFmpeg comes as a module the player loads the first time a file needs it,
// from its own directory. The dynamic loader's own log (LD_DEBUG) shows what
// a run loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "support/dsd_writers.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"

namespace {

constexpr const char* module_name = "libtessaly_ffmpeg.so";

void write_dsf(const std::string& path)
{
    const int rate = 2822400;
    write_file(path, make_dsf(sdm_tone(2, rate, dsd_bytes_per_channel(rate, 0.3))));
}

void write_flac(const std::string& path)
{
    std::vector<double> samples;
    for (int i = 0; i < 2 * 13230; ++i)
        samples.push_back(0.25 * std::sin(i * 0.05));
    const std::string wav = path + ".wav";
    write_file(wav, make_wav(wav_layout{}, samples));
    ASSERT_EQ(run_command("ffmpeg -v error -nostdin -y -i " + shell_quote(wav) + " " + shell_quote(path)), 0);
    std::remove(wav.c_str());
}

struct session {
    player_result result;
    std::string loader_log;  // everything the dynamic loader said
};

// Plays the whole music directory from its first file to the end.
session play_all(const temp_dir& work, const std::string& binary = "")
{
    write_sink_settings(work.path(), work / "music");
    player_run_options o;
    o.workdir = work.path();
    o.binary = binary;
    o.env = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (work / "loader")};
    o.script = {{"> ", 0, "1\n"}};
    wait_until_stopped(o.script);
    o.script.push_back({"", 0, "x\n"});
    session s{run_player_binary(o), ""};
    for (const auto& e : std::filesystem::directory_iterator(work.path()))
        if (e.path().filename().string().rfind("loader.", 0) == 0)
            s.loader_log += read_text(e.path());
    return s;
}

// Lines of the loader's log that hold both texts.
size_t lines_with(const std::string& log, const std::string& a, const std::string& b)
{
    size_t n = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        n += line.find(a) != std::string::npos && line.find(b) != std::string::npos;
    return n;
}

}  // namespace

TEST(FfmpegModule, LoadedOnlyWhenAFileNeedsItAndThenOnce)
{
    const struct {
        std::vector<std::string> files;
        size_t loads;  // of the module
    } cases[] = {
        {{"1.dsf", "2.dsf"}, 0},
        {{"1.dsf", "2.flac", "3.dsf", "4.flac"}, 1},
    };
    for (const auto& c : cases) {
        temp_dir work;
        make_dirs(work / "music");
        for (const std::string& name : c.files) {
            const std::string path = work / ("music/" + name);
            if (name.ends_with(".dsf"))
                write_dsf(path);
            else
                write_flac(path);
        }
        const session s = play_all(work);
        SCOPED_TRACE(c.files.size());
        ASSERT_FALSE(s.result.timed_out) << s.result.out << s.result.err;
        EXPECT_EQ(s.result.err.find("Cannot play"), std::string::npos) << s.result.err;
        EXPECT_FALSE(s.result.sink_all().empty());
        ASSERT_NE(s.loader_log.find("libasound"), std::string::npos) << "no loader log to judge by";
        EXPECT_EQ(lines_with(s.loader_log, "calling init:", module_name), c.loads);
        EXPECT_EQ(s.loader_log.find("libavcodec") != std::string::npos, c.loads > 0);
    }
}

// A player copied without its module still plays everything FFmpeg does not
// serve, and names the reason for each file it cannot play.
TEST(FfmpegModule, APlayerWithoutItSaysSoAndPlaysTheRest)
{
    temp_dir work;
    make_dirs(work / "music");
    make_dirs(work / "bin");
    write_flac(work / "music/1.flac");
    write_dsf(work / "music/2.dsf");
    const std::string binary = work / "bin/tessaly";
    std::filesystem::copy_file(TESSALY_BINARY, binary);
    std::filesystem::permissions(binary, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    const session s = play_all(work, binary);
    ASSERT_FALSE(s.result.timed_out) << s.result.out << s.result.err;
    EXPECT_NE(s.result.err.find("Cannot play " + (work / "music/1.flac") + ": FFmpeg support cannot be loaded ("),
              std::string::npos)
        << s.result.err;
    EXPECT_EQ(s.result.exit_status, 0);
    EXPECT_FALSE(s.result.sink_all().empty()) << "the DSD file after it must still play";
}
