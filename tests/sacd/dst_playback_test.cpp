// DST-coded DSDIFF played by the real binary: in every DSD mode and both
// memory modes the device receives byte for byte what it receives for the
// same audio stored plainly (whose own path is proven elsewhere).
#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"
#include "support/player_run.hpp"
#include "support/reference_dst.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

using namespace dst_test;

namespace {

const stream_format format{2, 64};
constexpr int frames = 150;  // 2 s

struct files {
    bytes plain, dst, dst_with_plain_frames;
    files()
    {
        const bytes audio = make_dsd(format, frames, 7);
        frame_desc desc;
        desc.filter_map = {false, {{0}, {1}}};
        desc.filters = {{48, 1, {}, -1}, {32, -1, {}, -1}};
        desc.ptables = {{32, 2, {}, -1}, {16, -1, {}, -1}};
        dsdiff_options o;
        o.sample_rate = 44100 * format.fs_factor;
        plain = make_dsdiff(audio, o);
        for (int k = 0; k < frames; ++k)
            o.dst_frames.push_back(encode_frame(desc, format, audio.data() + size_t(k) * size_t(format.frame_bytes())));
        o.dsti = true;
        dst = make_dsdiff({}, o);
        // A few frames stored plainly inside the DST stream, as encoders do
        // when coding does not pay: one header byte more than the audio.
        for (int k = 10; k < frames; k += 50)
            o.dst_frames[size_t(k)] = plain_frame(format, audio.data() + size_t(k) * size_t(format.frame_bytes()));
        dst_with_plain_frames = make_dsdiff({}, o);
    }
};

const files& fixture()
{
    static const files f;
    return f;
}

// Plays one file in the detached mode and returns what the device received.
bytes_t play(const bytes& file, int dsd_mode, int direct_input)
{
    temp_dir work;
    settings_t s;
    s.colour = 0;
    s.dsd_mode = dsd_mode;
    s.direct_input = direct_input;
    write_player_settings(work.path(), s);
    make_dirs(work / "music");
    write_file(work / "music/a.dff", file);
    player_run_options options;
    options.workdir = work.path();
    options.args = {work / "music/a.dff"};
    options.timeout_ms = 20000;
    const player_result r = run_player_binary(options);
    EXPECT_FALSE(r.timed_out);
    return quiet_sink_bytes(work.path(), 1500, 30000);
}

// The playback routines come from another part of the player; until they
// are built the console says so when asked to play.
bool playback_routines_built()
{
    temp_dir work;
    make_dirs(work / "music");
    write_file(work / "music/a.dff", fixture().plain);
    write_file(work / "path.txt", work / "music");
    player_run_options options;
    options.workdir = work.path();
    options.script = {{"> ", 0, "1\n"}, {"", 1000, "x\n"}};
    const player_result r = run_player_binary(options);
    return r.err.find("not built yet") == std::string::npos;
}

struct mode {
    const char* name;
    int dsd_mode;
    int direct_input;
};

void expect_plays_like_plain(const bytes& dst_file, std::initializer_list<mode> modes,
                             const bytes& plain_file = fixture().plain, size_t plain_frames = frames)
{
    if (!playback_routines_built())
        GTEST_SKIP() << "the playback routines are not built yet: DST playback through the binary is unproven";
    for (const mode m : modes) {
        SCOPED_TRACE(m.name);
        const bytes_t plain = play(plain_file, m.dsd_mode, m.direct_input);
        const bytes_t dst = play(dst_file, m.dsd_mode, m.direct_input);
        ASSERT_GT(plain.size(), plain_frames * size_t(format.frame_bytes()) / 8);
        EXPECT_EQ(dst.size(), plain.size());
        EXPECT_TRUE(dst == plain);
    }
}

TEST(DstPlayback, DeviceReceivesWhatThePlainFileGives)
{
    expect_plays_like_plain(fixture().dst, {{"DoP, Full Memory", 1, 0},
                                            {"DoP, Direct Input", 1, 1},
                                            {"native, Full Memory", 2, 0},
                                            {"native, Direct Input", 2, 1},
                                            {"PCM, Full Memory", 0, 0},
                                            {"PCM, Direct Input", 0, 1}});
}

TEST(DstPlayback, PlainFramesInsideTheDstStreamPlayInTheirPlace)
{
    expect_plays_like_plain(fixture().dst_with_plain_frames,
                            {{"DoP, Direct Input", 1, 1}, {"native, Full Memory", 2, 0}});
}

// A file of the reference encoder's (an encoder this project did not write)
// plays exactly as the plain file it was made from.
TEST(DstPlayback, ReferenceEncoderFilePlaysLikeItsInput)
{
    const reference_dst* r = load_reference_dst();
    if (!r)
        GTEST_SKIP() << "the shared fixtures are not beside the project: " << reference_dst_dir();
    expect_plays_like_plain(read_file(r->coded_path),
                            {{"DoP, Full Memory", 1, 0},
                             {"DoP, Direct Input", 1, 1},
                             {"native, Full Memory", 2, 0},
                             {"native, Direct Input", 2, 1},
                             {"PCM, Direct Input", 0, 1}},
                            read_file(r->input_path), r->frames.size());
}

}  // namespace
