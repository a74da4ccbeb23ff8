// The Debian package as scripts/package.sh makes it (CPack), here from this
// build: what it holds, what it depends on, and the player unpacked from it
// (never installed) playing through its own FFmpeg module and its own DSD
// input, bit-exact.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings.hpp"
#include "playback/reference_packing.hpp"
#include "support/dsd_stream_check.hpp"
#include "support/dsd_writers.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

// Returns the path of the only .deb file in `dir`, or an empty string when there is none; with
// more than one it records a test failure and keeps the last one the iterator met.
std::string only_package_in(const std::string& dir)
{
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".deb") {
            EXPECT_EQ(found, "") << "more than one package";
            found = e.path();
        }
    return found;
}

// Runs `command` and returns its output; a nonzero exit is recorded as a failure, but the output
// is still returned so the checks that follow can show it.
std::string command_output(const std::string& command)
{
    std::string out;
    EXPECT_EQ(run_command(command, &out), 0) << command;
    return out;
}

}  // namespace

TEST(Package, UnpackedPlayerPlaysFlacAndDsfBitExact)
{
    temp_dir work;
    std::string log;
    // CPack builds the DEB package from the build's own configuration into work/package, with
    // stderr merged into the log so a failed build prints why.
    ASSERT_EQ(run_command(shell_quote(TESSALY_CPACK) + " -G DEB --config " +
                              shell_quote(TESSALY_BUILD_DIR "/CPackConfig.cmake") + " -B " +
                              shell_quote(work / "package") + " 2>&1",
                          &log),
              0)
        << log;
    const std::string package = only_package_in(work / "package");
    ASSERT_NE(package, "");

    // Dependencies as dpkg-shlibdeps found them: the player's libraries and
    // the module's FFmpeg.
    const std::string depends = command_output("dpkg-deb -f " + shell_quote(package) + " Depends");
    // Substring checks, so a library name also matches its versioned package names in the Depends
    // field.
    for (const char* library : {"libc6", "libstdc++6", "libasound2", "libwavpack1", "libavformat", "libavcodec"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    const std::string contents = command_output("dpkg-deb -c " + shell_quote(package));
    // The FFmpeg module is matched by its file name alone, wherever in the tree the package puts
    // it.
    for (const char* file : {"./usr/bin/tessaly", "/libtessaly_ffmpeg.so", "./usr/share/man/man1/tessaly.1.gz"})
        EXPECT_NE(contents.find(file), std::string::npos) << file << " in " << contents;

    const std::string root = work / "root";
    // Only unpacked, so the player runs from root/usr/bin and finds its module inside the unpacked
    // tree.
    ASSERT_EQ(run_command("dpkg-deb -x " + shell_quote(package) + " " + shell_quote(root)), 0);
    const std::string music = work / "music";
    make_dirs(music);
    const std::string flac = music + "/1.flac";
    ASSERT_EQ(run_command("ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=1' "
                          "-ac 2 -c:a flac -sample_fmt s16 -y " + shell_quote(flac)),
              0);
    const bytes_t dsd = sdm_tone(2, 2822400, 4704 * 37);  // half a second
    write_file(music + "/2.dsf", make_dsf(dsd));
    write_player_settings(work.path(), device_like_settings(1, 1), music);

    player_run_options o;
    o.workdir = work.path();
    o.binary = root + "/usr/bin/tessaly";
    o.script = {{"> ", 0, "1\n"}, {"2.dsf", 0, ""}};
    wait_until_stopped(o.script);
    const player_result r = run_player_binary(o);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.err.find("Cannot play"), std::string::npos) << r.err;
    // One sink recording per file played: the FLAC first, then the DSF.
    ASSERT_EQ(r.sink.size(), 2u);
    // The FLAC must match FFmpeg's own s16 decoding of the same file, packed as 32-bit device
    // samples.
    EXPECT_TRUE(r.sink[0] == reference_device_bytes(32, sample_kind_s16, ffmpeg_decode(flac, "s16le")));
    // The DSF arrives as DoP over two channels, and the DSD it carries must equal the tone that
    // was written.
    const dop_reading dop = read_dop(r.sink[1], 2);
    EXPECT_EQ(dop.fault, "");
    EXPECT_EQ(check_runs(dop.dsd, dsd, {}), "");
}
