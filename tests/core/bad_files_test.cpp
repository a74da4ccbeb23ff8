// Damaged files of every input kind through the real binary: the player
// either passes the file over ("Cannot play" and its name) or plays what it
// can and ends the file by itself; either way it answers the next command,
// never crashes, never hangs and never plays more than the intact file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/sacd_image_builder.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr double fixture_seconds = 0.25;

size_t find_id(const bytes_t& b, const std::string& id, size_t from = 0)
{
    const auto it = std::search(b.begin() + long(from), b.end(), id.begin(), id.end());
    if (it == b.end())
        throw std::runtime_error("fixture lacks " + id);
    return size_t(it - b.begin());
}

void fill(bytes_t& b, size_t at, int count, uint8_t value = 0xff)
{
    for (int i = 0; i < count && at + size_t(i) < b.size(); ++i)
        b[at + size_t(i)] = value;
}

bytes_t ffmpeg_file(const std::string& dir, const std::string& name, const std::string& codec)
{
    const std::string path = dir + "/" + name;
    const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=" +
                            std::to_string(fixture_seconds) + "' -ac 2 " + codec + " -y " + shell_quote(path);
    if (run_command(cmd) != 0)
        throw std::runtime_error(cmd);
    return read_file(path);
}

bytes_t wavpack_file(const std::string& dir)
{
    ffmpeg_file(dir, "w.wav", "-c:a pcm_s16le");
    const std::string cmd = "wavpack -q -y " + shell_quote(dir + "/w.wav") + " -o " + shell_quote(dir + "/w.wv");
    if (run_command(cmd) != 0)
        throw std::runtime_error(cmd);
    return read_file(dir + "/w.wv");
}

bytes_t dsd_tone() { return sdm_tone(2, 2822400, dsd_bytes_per_channel(2822400, fixture_seconds)); }

dsdiff_options dst_options()
{
    const dst_test::stream_format format{2, 64};
    const int frames = int(fixture_seconds * 75);
    const dst_test::bytes audio = dst_test::make_dsd(format, frames, 3);
    dsdiff_options o;
    for (int i = 0; i < frames; ++i)
        o.dst_frames.push_back(
            dst_test::encode_frame({}, format, audio.data() + size_t(i) * size_t(format.frame_bytes())));
    return o;
}

bytes_t dst_dsdiff() { return make_dsdiff({}, dst_options()); }

sacd_image disc_image()
{
    sacd_image_spec spec;
    sacd_area_spec stereo;
    stereo.tracks.resize(2);
    stereo.tracks[0].frames = stereo.tracks[1].frames = int(fixture_seconds * 75 / 2);
    spec.two_channel = stereo;
    return build_sacd_image(spec);
}

// One input kind: how to make an intact file, where its magic is and which
// size fields to blow up.
struct input_kind {
    std::string name;
    std::string extension;
    std::function<bytes_t(const std::string& dir)> make;
    std::function<size_t(const bytes_t&)> magic_at;
    std::function<void(bytes_t&)> huge_sizes;
    size_t head_cut = 11;  // first truncation point
};

const std::vector<input_kind>& kinds()
{
    static const std::vector<input_kind> all = {
        {"flac", ".flac", [](const std::string& d) { return ffmpeg_file(d, "f.flac", "-c:a flac -sample_fmt s16"); },
         [](const bytes_t&) { return size_t(0); },
         [](bytes_t& b) {
             fill(b, 5, 3);                  // STREAMINFO block length
             fill(b, 8 + 13, 5);             // total samples
         }},
        {"wav", ".wav", [](const std::string& d) { return ffmpeg_file(d, "f.wav", "-c:a pcm_s16le"); },
         [](const bytes_t&) { return size_t(0); },
         [](bytes_t& b) {
             fill(b, 4, 4);                  // RIFF size
             fill(b, find_id(b, "data") + 4, 4);
         }},
        {"mp3", ".mp3", [](const std::string& d) { return ffmpeg_file(d, "f.mp3", "-c:a libmp3lame -b:a 128k"); },
         [](const bytes_t&) { return size_t(0); },
         [](bytes_t& b) { fill(b, 6, 4, 0x7f); }},  // ID3v2 tag size, 7 bits per byte
        {"wavpack", ".wv", [](const std::string& d) { return wavpack_file(d); },
         [](const bytes_t&) { return size_t(0); },
         [](bytes_t& b) {
             fill(b, 4, 4);                  // block size
             fill(b, 12, 4);                 // total samples
         }},
        {"dsf", ".dsf", [](const std::string&) { return make_dsf(dsd_tone()); },
         [](const bytes_t&) { return size_t(0); },
         [](bytes_t& b) {
             fill(b, 12, 8);                 // total file size
             fill(b, find_id(b, "fmt ") + 36, 8);  // sample count
             fill(b, find_id(b, "data") + 4, 8);
         }},
        {"dsdiff", ".dff", [](const std::string&) { return make_dsdiff(dsd_tone()); },
         [](const bytes_t&) { return size_t(0); },
         [](bytes_t& b) {
             fill(b, 4, 8);                  // FRM8 size
             fill(b, find_id(b, "PROP") + 4, 8);
             fill(b, find_id(b, "DSD ", 16) + 4, 8);
         }},
        {"dsdiff_dst", ".dff", [](const std::string&) { return dst_dsdiff(); },
         [](const bytes_t&) { return size_t(0); },
         [](bytes_t& b) {
             fill(b, find_id(b, "FRTE") + 12, 4);  // frame count
             fill(b, find_id(b, "DST ", 16) + 4, 8);
             fill(b, find_id(b, "DSTF") + 4, 8);
         }},
        {"sacd_image", ".iso", [](const std::string&) { return disc_image().bytes; },
         [](const bytes_t& b) { return find_id(b, "SACDMTOC"); },
         [](bytes_t& b) {
             // Area table length and the track area's end in every area table,
             // then every track list 1 length.
             const size_t master = find_id(b, "SACDMTOC");
             fill(b, master + 84, 2);
             const size_t toc = find_id(b, "TWOCHTOC");
             fill(b, toc + 10, 2);
             fill(b, toc + 76, 4);
             const size_t list1 = find_id(b, "SACDTRL1");
             for (int k = 0; k < 2; ++k)
                 fill(b, list1 + 1028 + 4 * size_t(k), 4);
         }},
        {"radio", ".rad", [](const std::string&) {
             const std::string url = "http://127.0.0.1:9/a/station/path/that/is/long/enough/to/cut\n";
             return bytes_t(url.begin(), url.end());
         },
         [](const bytes_t&) { return size_t(0); },
         [](bytes_t& b) {
             // A first line far beyond what a URL may be.
             b.pop_back();
             b.insert(b.end(), 1 << 20, 'a');
         },
         24},
    };
    return all;
}

enum class damage { empty, cut_head, cut_third, cut_tail, wrong_magic, huge_sizes };

const char* damage_name(damage d)
{
    switch (d) {
    case damage::empty: return "empty";
    case damage::cut_head: return "cut_head";
    case damage::cut_third: return "cut_third";
    case damage::cut_tail: return "cut_tail";
    case damage::wrong_magic: return "wrong_magic";
    case damage::huge_sizes: return "huge_sizes";
    }
    return "?";
}

bytes_t damaged(const input_kind& kind, const bytes_t& intact, damage d)
{
    bytes_t b = intact;
    switch (d) {
    case damage::empty: return {};
    case damage::cut_head: b.resize(std::min(kind.head_cut, b.size())); break;
    case damage::cut_third: b.resize(b.size() / 3); break;
    case damage::cut_tail: b.resize(b.size() - 7); break;
    case damage::wrong_magic: fill(b, kind.magic_at(b), 4, 'J'); break;
    case damage::huge_sizes: kind.huge_sizes(b); break;
    }
    return b;
}

// A working directory with settings for the file sink and a music directory.
struct player_dir {
    temp_dir work;
    std::string music = work / "music";

    player_dir()
    {
        make_dirs(music);
        write_sink_settings(work.path(), music);
    }

    player_result run(std::vector<script_step> script)
    {
        player_run_options o;
        o.workdir = work.path();
        o.script = std::move(script);
        o.timeout_ms = 60000;
        return run_player_binary(o);
    }
};

// Plays entry `choice` in Full Memory mode, then again in Direct Input mode,
// each time proving the player stopped by itself and took the next command.
std::vector<script_step> play_in_both_modes(const std::string& choice)
{
    std::vector<script_step> script{{"> ", 0, "fm\n"}, {"", 0, choice + "\n"}};
    wait_until_stopped(script);
    script.push_back({"", 0, "di\n"});
    script.push_back({"", 0, choice + "\n"});
    wait_until_stopped(script, "lp8", "Lines per page: 8");
    script.push_back({"", 0, "x\n"});
    return script;
}

// An intact file of a kind and what it becomes on the device in both modes,
// made once per kind.
const std::pair<bytes_t, size_t>& intact_fixture(int k)
{
    static std::map<int, std::pair<bytes_t, size_t>> made;
    auto it = made.find(k);
    if (it != made.end())
        return it->second;
    const input_kind& kind = kinds()[size_t(k)];
    player_dir dir;
    bytes_t intact = kind.make(dir.work.path());
    write_file(dir.music + "/a" + kind.extension, intact);
    const player_result good = dir.run(play_in_both_modes("1"));
    EXPECT_EQ(good.exit_status, 0) << good.err;
    if (kind.extension != ".rad") {
        EXPECT_FALSE(good.sink_all().empty()) << good.out << good.err;
    }
    return made.emplace(k, std::make_pair(std::move(intact), good.sink_all().size())).first->second;
}

struct BadFile : ::testing::TestWithParam<std::tuple<int, damage>> {};

TEST_P(BadFile, IsRefusedOrEndedEarlyAndThePlayerCarriesOn)
{
    const input_kind& kind = kinds()[size_t(std::get<0>(GetParam()))];
    const damage d = std::get<1>(GetParam());
    const auto& [intact, intact_output] = intact_fixture(std::get<0>(GetParam()));
    player_dir dir;
    write_file(dir.music + "/a" + kind.extension, damaged(kind, intact, d));
    const player_result r = dir.run(play_in_both_modes("1"));
    const std::string all = r.out + r.err;
    EXPECT_FALSE(r.timed_out) << all;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(all.find("Lines per page: 8"), std::string::npos) << all;
    EXPECT_LE(r.sink_all().size(), intact_output + intact_output / 10 + 65536);
    if (d == damage::empty) {
        EXPECT_NE(all.find("\nCannot play " + dir.music + "/a" + kind.extension + ": "), std::string::npos) << all;
        EXPECT_TRUE(r.sink_all().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, BadFile,
                         ::testing::Combine(::testing::Range(0, 9),
                                            ::testing::Values(damage::empty, damage::cut_head, damage::cut_third,
                                                              damage::cut_tail, damage::wrong_magic,
                                                              damage::huge_sizes)),
                         [](const auto& info) {
                             return kinds()[size_t(std::get<0>(info.param))].name + "_" +
                                    damage_name(std::get<1>(info.param));
                         });

// A cue sheet the player reads before it plays the file: damaged sheets must
// neither stop the file from playing nor break a jump to a track they name.
TEST(BadCueSheet, DamagedSheetsLeaveTheFilePlayable)
{
    const std::string good = "TITLE \"Album\"\nFILE \"a.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    INDEX 01 00:00:10\n";
    const std::vector<std::pair<std::string, std::string>> sheets = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"binary", std::string("\xff\xfe\x00\x01\x80\x81\xc0\x00garbage\x00\xfe", 16)},
        {"huge numbers", "TRACK 4294967297 AUDIO\nINDEX 01 99999999999:99:99\nTRACK 02 AUDIO\nINDEX 01 -5:-1:-1\n"
                         "INDEX 01 2147483647:59:74\n"},
        {"huge line", "TITLE \"" + std::string(200000, 'x') + "\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        // Refused whole with the reason (its lines would cost tens of times
        // its size); the file plays without it.
        {"over 1 MiB", std::string((1 << 20) + 1, '\n')},
        {"many tracks", [] {
             std::string s;
             for (int i = 0; i < 5000; ++i)
                 s += "TRACK " + std::to_string(i) + " AUDIO\nINDEX 01 00:00:" + std::to_string(i % 75) + "\n";
             return s;
         }()},
    };
    player_dir dir;
    ffmpeg_file(dir.music, "a.flac", "-c:a flac -sample_fmt s16");
    for (const auto& [name, text] : sheets) {
        SCOPED_TRACE(name);
        write_file(dir.music + "/a.cue", text);
        // Entry 2 is the sheet, entry 1 the file; ".2" asks for its second track.
        std::vector<script_step> script{{"> ", 0, "2\n"}, {"", 100, "1.2\n"}};
        wait_until_stopped(script);
        script.push_back({"", 0, "x\n"});
        const player_result r = dir.run(script);
        EXPECT_FALSE(r.timed_out) << r.out << r.err;
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err.find("Cannot play"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Cannot load " + dir.music + "/a.cue: a cue sheet larger than 1 MiB is not read\n") !=
                      std::string::npos,
                  name == "over 1 MiB")
            << r.err;
        EXPECT_FALSE(r.sink_all().empty());
    }
}

// A directory whose name looks like a playable file: entered from the
// console, refused quietly when given as the file to play detached.
TEST(BadFileDirectory, NamedLikeAFileIsNeverPlayed)
{
    for (const input_kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        player_dir dir;
        make_dirs(dir.music + "/d" + kind.extension);
        const player_result r = dir.run({{"> ", 0, "1\n"}, {"> ", 0, "0\n"}, {"> ", 0, "lp7\n"},
                                         {"Lines per page: 7", 0, "x\n"}});
        EXPECT_FALSE(r.timed_out) << r.out << r.err;
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(r.sink_all().empty());

        player_run_options o;
        o.workdir = dir.work.path();
        o.args = {dir.music + "/d" + kind.extension};
        o.timeout_ms = 10000;
        const player_result detached = run_player_binary(o);
        EXPECT_FALSE(detached.timed_out);
        EXPECT_EQ(detached.exit_status, 0);
        // The detached player is not ours to wait for; give it the time a
        // refused file takes and look at the device.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        for (const std::string& f : sink_files(dir.work.path()))
            EXPECT_TRUE(read_file(f).empty()) << f;
    }
}

// Writes `head`, a hole of `hole` zero bytes the file system does not store,
// then `tail`: a file of tens of megabytes that costs nothing on disk.
void write_sparse(const std::string& path, const bytes_t& head, int64_t hole, const bytes_t& tail)
{
    write_file(path, head);
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, off_t(head.size() + size_t(hole)), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), f), tail.size());
    std::fclose(f);
}

void add_be64(bytes_t& b, size_t at, int64_t delta)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | b[at + size_t(i)];
    v += uint64_t(delta);
    for (int i = 7; i >= 0; --i, v >>= 8)
        b[at + size_t(i)] = uint8_t(v);
}

// Files that claim far more than they hold, or hold far more than is any
// use, end by themselves in both memory modes: a disc image whose area
// table claims an end four billion sectors on (its end ended nothing: silence
// played without end, or a load grew memory until the machine ran out), and
// a DST file with 48 MiB of zeros where a frame should be (passed over a
// byte at a time, with a read and a seek back each, it held the console for
// minutes).
TEST(CraftedFile, ClaimsBeyondTheFileAndDamagedDataEndByThemselves)
{
    player_dir dir;
    {
        sacd_image image = disc_image();
        sacd_put32(image.sector(image.two_channel->toc_sector) + 76, 0xF0000000);
        write_file(dir.music + "/a.iso", image.bytes);
    }
    {
        dsdiff_options o = dst_options();
        const bytes_t kept = o.dst_frames.back();
        o.dst_frames.back() = bytes_t(64, 0);
        o.dst_frames.push_back(kept);
        const bytes_t file = make_dsdiff({}, o);
        const size_t zeros_at = size_t(dsdiff_dstf_offsets(file)[o.dst_frames.size() - 2]);
        const int64_t hole = int64_t(48) << 20;
        bytes_t head(file.begin(), file.begin() + long(zeros_at));
        add_be64(head, 4, hole - 76);                          // FRM8 size
        add_be64(head, find_id(head, "DST ", 16) + 4, hole - 76);  // sound chunk size
        write_sparse(dir.music + "/b.dff", head, hole, bytes_t(file.begin() + long(zeros_at) + 76, file.end()));
    }
    for (const char* entry : {"1", "2"}) {
        SCOPED_TRACE(entry);
        const player_result r = dir.run(play_in_both_modes(entry));
        EXPECT_FALSE(r.timed_out) << r.out << r.err;
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_NE((r.out + r.err).find("Lines per page: 8"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.err.find("Cannot play"), std::string::npos) << r.err;
        EXPECT_FALSE(r.sink_all().empty());
    }
}

// Text that came with a file reaches the terminal without its control
// characters: a title tag that would clear the screen (and runs to 5,000
// characters, cut to the 2,047 of the title line), a file name that would
// set the window title, a cue sheet that would colour the screen.
TEST(CraftedFile, TextFromTheFileReachesTheTerminalWithoutControls)
{
    player_dir dir;
    const std::string title = "\x1b[2J\x1b[H" + std::string(5000, 'T');
    const std::string name = "evil\x1b]0;owned\x07.flac";
    ffmpeg_file(dir.music, "plain.flac", "-c:a flac -sample_fmt s16 -metadata title=" + shell_quote(title));
    ASSERT_EQ(std::rename((dir.music + "/plain.flac").c_str(), (dir.music + "/" + name).c_str()), 0);
    write_file(dir.music + "/sheet.cue", "PERFORMER \"\x1b[31mRed\"\nTITLE \"A\x9b" "2J\"\nTITLE \"One\"\n"
                                         "INDEX 01 00:00:00\n");
    std::vector<script_step> script{{"> ", 0, "l\n"}, {"", 0, "2\n"}, {"Artist: ", 0, "1\n"},
                                    {"ALSA buffer", 0, "i\n"}};
    wait_until_stopped(script, "lp7", "Lines per page: 7");
    script.push_back({"", 0, "x\n"});
    const player_result r = dir.run(script);
    const std::string all = r.out + r.err;
    EXPECT_FALSE(r.timed_out) << all;
    for (const char control : {'\x1b', '\x07', '\x9b'})
        EXPECT_EQ(all.find(control), std::string::npos) << int(control) << "\n" << all;
    EXPECT_NE(all.find("evil?]0;owned?.flac"), std::string::npos) << all;
    EXPECT_NE(all.find("Artist: ?[31mRed"), std::string::npos) << all;
    // Year, artist and album are absent: three gaps of three blanks first.
    EXPECT_NE(all.find("\n         ?[2J?[H" + std::string(2047 - 9 - 7, 'T') + "\n"), std::string::npos) << all;
}

}  // namespace
