// Multichannel files through the real binary into the clocked device, whose
// profiles report a WAVE-order map ("any") and an HDA one, FL FR RL RR FC LFE
// ("onboard"): every speaker of every source sounds from the device channel
// of that speaker. Each speaker's channel carries a tone of its own, so the
// strongest of the tones in each recorded channel tells which speaker's
// signal landed there, whatever the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/channel_layout.hpp"
#include "core/settings.hpp"
#include "support/dsd_writers.hpp"
#include "support/player_fixture.hpp"
#include "support/player_run.hpp"
#include "support/sacd_image_builder.hpp"
#include "support/sigma_delta_test_signal.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"

namespace {

using sp = speaker;

constexpr double seconds = 0.3;
constexpr int dsd_rate = 2822400;

// A surround pair has one tone per side whether a source names it side or
// back: a device has one pair for both.
double tone_of(speaker s)
{
    switch (s) {
    case sp::front_left: return 1000;
    case sp::front_right: return 1600;
    case sp::front_center: return 2200;
    case sp::lfe: return 400;
    case sp::back_left:
    case sp::side_left: return 2800;
    case sp::back_right:
    case sp::side_right: return 3400;
    default: return 0;
    }
}
const double tones[] = {400, 1000, 1600, 2200, 2800, 3400};

const std::vector<speaker> five_one_back = {sp::front_left, sp::front_right, sp::front_center,
                                            sp::lfe,        sp::back_left,   sp::back_right};
const std::vector<speaker> five_one_side = {sp::front_left, sp::front_right, sp::front_center,
                                            sp::lfe,        sp::side_left,   sp::side_right};

// Interleaved PCM: each channel its speaker's tone.
std::vector<double> pcm_tones(const std::vector<speaker>& layout, int rate)
{
    const size_t frames = size_t(seconds * rate);
    std::vector<double> out;
    out.reserve(frames * layout.size());
    for (size_t i = 0; i < frames; ++i)
        for (speaker s : layout)
            out.push_back(0.3 * std::sin(2 * M_PI * tone_of(s) * double(i) / rate));
    return out;
}

// DSD64 in the common layout: each channel its speaker's tone.
bytes_t dsd_tones(const std::vector<speaker>& layout)
{
    const size_t bytes = size_t(seconds * dsd_rate / 8);
    std::vector<std::vector<uint8_t>> channels;
    for (speaker s : layout)
        channels.push_back(sigma_delta_tone(dsd_rate, tone_of(s), 0.4, bytes));
    return interleave_bytes(channels);
}

uint32_t wave_mask(const std::vector<speaker>& layout)
{
    uint32_t mask = 0;
    for (speaker s : layout)
        mask |= uint32_t(1) << (int(s) - 1);
    return mask;
}

void write_wav(const std::string& path, const std::vector<speaker>& layout, bool extensible)
{
    wav_layout l;
    l.channels = int(layout.size());
    l.extensible = extensible;
    l.channel_mask = extensible ? wave_mask(layout) : 0;
    write_file(path, make_wav(l, pcm_tones(layout, l.rate)));
}

void run(const std::string& command) { ASSERT_EQ(run_command(command), 0) << command; }

// One directory of every kind of source, named so the listing plays them in
// this order; `mono` for a device that takes one channel.
void write_library(const std::string& dir, bool mono)
{
    make_dirs(dir);
    const std::string wav = dir + "/../source.wav";
    // FFmpeg's FLAC: six channels are 5.1 with side surrounds.
    write_wav(wav, five_one_side, true);
    run("ffmpeg -v error -nostdin -i " + shell_quote(wav) + " -c:a flac -y " + shell_quote(dir + "/a 5.1.flac"));
    // WavPack from a WAVE file whose mask names the back pair.
    write_wav(wav, five_one_back, true);
    run("wavpack -q -y " + shell_quote(wav) + " -o " + shell_quote(dir + "/b 5.1.wv"));
    write_wav(wav, {sp::front_left, sp::front_right}, false);
    run("ffmpeg -v error -nostdin -i " + shell_quote(wav) + " -c:a flac -y " + shell_quote(dir + "/c stereo.flac"));

    // DSF channel type 7: L R C LFE LS RS.
    dsf_options dsf;
    dsf.channels = 6;
    dsf.channel_type = 7;
    write_file(dir + "/d 5.1.dsf", make_dsf(dsd_tones(five_one_back), dsf));
    // DSDIFF states its order channel by channel: here not the usual one.
    const std::vector<speaker> named = {sp::front_center, sp::lfe, sp::front_left,
                                        sp::front_right, sp::back_left, sp::back_right};
    dsdiff_options dff;
    dff.channels = 6;
    dff.channel_ids = {"C   ", "LFE ", "MLFT", "MRGT", "LS  ", "RS  "};
    write_file(dir + "/e 5.1.dff", make_dsdiff(dsd_tones(named), dff));
    // A disc whose only area is the multichannel one, loudspeaker code 4.
    sacd_area_spec area;
    area.channels = 6;
    area.loudspeaker = 4;
    const bytes_t dsd = dsd_tones(five_one_back);
    const size_t frame = 6 * 4704;
    for (size_t at = 0; at + frame <= dsd.size(); at += frame)
        area.frames.emplace_back(dsd.begin() + long(at), dsd.begin() + long(at + frame));
    sacd_track_spec track;
    track.frames = int(area.frames.size());
    area.tracks = {track};
    sacd_image_spec disc;
    disc.multichannel = area;
    write_file(dir + "/f 5.1.iso", build_sacd_image(disc).bytes);
    if (mono) {
        write_wav(wav, {sp::front_center}, false);
        run("cp " + shell_quote(wav) + " " + shell_quote(dir + "/g mono.wav"));
    }
}

// The strongest of the test tones in each channel of an S32_LE recording
// (0 for none above the noise), window by window; windows where no channel
// carries a clear tone (a pause, the edges of a file) are left out. Every
// tone has the same level, so a window either holds all of them or none.
std::vector<std::vector<double>> dominant_tones(const bytes_t& rec, int channels, int rate)
{
    const size_t window = 4096;
    const size_t frames = rec.size() / 4 / size_t(channels);
    std::vector<std::vector<double>> out;
    std::vector<double> s(window);
    for (size_t start = 0; start + window <= frames; start += window) {
        std::vector<double> found(size_t(channels), 0.0);
        double loudest = 0;
        for (int c = 0; c < channels; ++c) {
            for (size_t i = 0; i < window; ++i) {
                int32_t v;
                std::memcpy(&v, &rec[((start + i) * size_t(channels) + size_t(c)) * 4], 4);
                s[i] = v / 2147483648.0;
            }
            double best = 0.02;
            for (double f : tones) {
                const double a = tone_amplitude(s.data(), window, rate, f);
                if (a > best) {
                    best = a;
                    found[size_t(c)] = f;
                }
            }
            loudest = std::max(loudest, best);
        }
        if (loudest > 0.1)
            out.push_back(found);
    }
    return out;
}

struct profile_case {
    const char* profile;
    std::vector<speaker> six;  // the device's 6-channel map, as speakers
    bool mono;
    std::vector<std::string> modes;  // "di", "fm": one pass of the directory each
    // File information expected per file, by name: the speakers line and the
    // device order line ("" when the order is the source's).
    std::map<std::string, std::pair<std::string, std::string>> info;
};

void PrintTo(const profile_case& p, std::ostream* os) { *os << p.profile; }

// The block of file information the player printed for a file.
std::string info_block(const std::string& out, const std::string& name, size_t from = 0)
{
    const size_t at = out.find("/" + name + "\nLength: ", from);
    if (at == std::string::npos)
        return "";
    return out.substr(at, out.find("\n\n", at) - at) + "\n";
}

}  // namespace

class SpeakerOrderThroughDevice : public ::testing::TestWithParam<profile_case> {};

TEST_P(SpeakerOrderThroughDevice, EverySpeakerSoundsFromItsDeviceChannel)
{
    const profile_case& p = GetParam();
    // Multichannel DSD is converted to PCM whatever the DSD mode.
    player_fixture run(device_like_settings(p.modes[0] == "di"), alsa_setup::clocked, 60000);
    run.run.clocked.profile = p.profile;
    write_library(run.music, p.mono);
    std::vector<script_step> script;
    for (size_t k = 0; k < p.modes.size(); ++k) {
        script.push_back({"> ", 0, p.modes[k] + "\n1\n"});
        wait_until_stopped(script, "lp" + std::to_string(7 + k), "Lines per page: " + std::to_string(7 + k));
    }
    const player_result r = run.run_script(script);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.find("GetInfo error"), std::string::npos) << r.out;

    // Every recording: each channel the tone of the speaker at that position
    // of the device's map.
    ASSERT_EQ(r.setups.size(), r.sink.size());
    std::map<int, double> seconds_heard;
    for (size_t k = 0; k < r.setups.size(); ++k) {
        const device_setup& d = r.setups[k];
        SCOPED_TRACE(d.file + ": " + std::to_string(d.channels) + " channels at " + std::to_string(d.rate));
        ASSERT_EQ(d.format, "S32_LE");
        std::vector<double> want;
        if (d.channels == 1)
            want = {tone_of(sp::front_center)};
        else if (d.channels == 2)
            want = {tone_of(sp::front_left), tone_of(sp::front_right)};
        else
            for (speaker s6 : p.six)
                want.push_back(tone_of(s6));
        ASSERT_EQ(want.size(), d.channels);
        const auto windows = dominant_tones(r.sink[k], int(d.channels), int(d.rate));
        for (size_t w = 0; w < windows.size(); ++w)
            ASSERT_EQ(windows[w], want) << "window " << w;
        seconds_heard[int(d.channels)] += double(windows.size()) * 4096 / d.rate;
    }
    // Nothing was skipped: five 6-channel files and one stereo file per pass.
    const double passes = double(p.modes.size());
    EXPECT_GT(seconds_heard[6], passes * 5 * (seconds - 0.15));
    EXPECT_GT(seconds_heard[2], passes * (seconds - 0.15));
    if (p.mono) {
        EXPECT_GT(seconds_heard[1], passes * (seconds - 0.15));
    }

    for (const auto& [name, lines] : p.info) {
        SCOPED_TRACE(name);
        for (size_t pass = 0, from = 0; pass < p.modes.size(); ++pass) {
            const std::string block = info_block(r.out, name, from);
            ASSERT_FALSE(block.empty()) << r.out;
            from = r.out.find(block, from) + block.size();
            EXPECT_NE(block.find("\nSpeakers: " + lines.first + "\n"), std::string::npos) << block;
            if (lines.second.empty()) {
                EXPECT_EQ(block.find("Device order"), std::string::npos) << block;
            } else {
                EXPECT_NE(block.find("\nDevice order: " + lines.second + "\n"), std::string::npos) << block;
            }
        }
    }
    EXPECT_EQ(info_block(r.out, "c stereo.flac").find("Speakers"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, SpeakerOrderThroughDevice,
    ::testing::Values(
        profile_case{"any",
                     five_one_back,
                     true,
                     {"di"},
                     {{"a 5.1.flac", {"FL FR FC LFE SL SR", ""}},
                      {"b 5.1.wv", {"FL FR FC LFE BL BR", ""}},
                      {"d 5.1.dsf", {"FL FR FC LFE BL BR", ""}},
                      {"e 5.1.dff", {"FC LFE FL FR BL BR", "FL FR FC LFE BL BR"}},
                      {"f 5.1.iso", {"FL FR FC LFE BL BR", ""}}}},
        profile_case{"onboard",
                     {sp::front_left, sp::front_right, sp::back_left, sp::back_right, sp::front_center, sp::lfe},
                     false,
                     {"di", "fm"},
                     {{"a 5.1.flac", {"FL FR FC LFE SL SR", "FL FR BL BR FC LFE"}},
                      {"b 5.1.wv", {"FL FR FC LFE BL BR", "FL FR BL BR FC LFE"}},
                      {"d 5.1.dsf", {"FL FR FC LFE BL BR", "FL FR BL BR FC LFE"}},
                      {"e 5.1.dff", {"FC LFE FL FR BL BR", "FL FR BL BR FC LFE"}},
                      {"f 5.1.iso", {"FL FR FC LFE BL BR", "FL FR BL BR FC LFE"}}}}),
    [](const ::testing::TestParamInfo<profile_case>& i) { return std::string(i.param.profile); });
