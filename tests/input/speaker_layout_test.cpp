// The speakers the PCM backends state for their channels: FFmpeg's channel
// layout (native mask order or custom), WavPack's channel mask and the
// identities of channels beyond it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/media_input.hpp"
#include "ffmpeg/ffmpeg_input.hpp"
#include "ffmpeg/ffmpeg_speakers.hpp"
#include "input_reading.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"
#include "support/speaker_names.hpp"

namespace {

// Channel c holds the constant (c + 1) / 16 throughout.
std::string wav(const temp_dir& dir, const std::string& name, int channels, uint32_t mask)
{
    wav_layout l;
    l.channels = channels;
    l.extensible = mask != 0;
    l.channel_mask = mask;
    std::vector<double> samples;
    for (int i = 0; i < 2000; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back((c + 1) / 16.0);
    const std::string path = dir / name;
    write_file(path, make_wav(l, samples));
    return path;
}

std::string opened_speakers(const std::string& path)
{
    const opened_file in(path);
    if (!in.ok())
        return "<not opened>";
    return speaker_names(in->format().speakers);
}

}  // namespace

TEST(SpeakerLayout, FfmpegLayoutsNameTheirChannelsInDecoderOrder)
{
    struct row {
        const char* layout;
        const char* speakers;
    };
    for (const row r : {row{"mono", "FC"}, row{"stereo", "FL FR"}, row{"downmix", "FL FR"},
                        row{"5.1", "FL FR FC LFE BL BR"}, row{"5.1(side)", "FL FR FC LFE SL SR"},
                        row{"7.1(wide)", "FL FR FC LFE BL BR FLC FRC"},
                        row{"hexadecagonal", "FL FR FC BL BR BC SL SR TFL TFC TFR TBL TBC TBR WL WR"},
                        row{"22.2", "FL FR FC LFE BL BR FLC FRC BC SL SR TC TFL TFC TFR TBL TBC TBR ? TSL TSR BFC "
                                    "BFL BFR"},
                        // Custom orders name each position; unnamed ones have no speaker.
                        row{"FC+FL+FR", "FC FL FR"}, row{"FL+FR+USR63", "FL FR ?"},
                        // No speakers at all.
                        row{"6 channels", ""}, row{"ambisonic 1", ""}}) {
        SCOPED_TRACE(r.layout);
        AVChannelLayout l{};
        ASSERT_EQ(av_channel_layout_from_string(&l, r.layout), 0);
        EXPECT_EQ(speaker_names(speakers_of(l)), r.speakers);
        av_channel_layout_uninit(&l);
    }
}

TEST(SpeakerLayout, FilesStateTheirSpeakersThroughTheirBackends)
{
    ffmpeg_init();
    temp_dir dir;
    const std::string side = wav(dir, "side.wav", 6, 0x60F);  // FL FR FC LFE SL SR
    const std::string back = wav(dir, "back.wav", 6, 0x3F);   // FL FR FC LFE BL BR
    const std::string front = wav(dir, "front.wav", 4, 0x3);  // a front pair and two without speakers
    const std::string plain = wav(dir, "plain.wav", 6, 0);
    const std::string three = wav(dir, "three.wav", 3, 0);
    make_fixture("ffmpeg -v error -nostdin -y -i " + shell_quote(side) + " -c:a flac " + shell_quote(dir / "side.flac"));
    make_fixture("ffmpeg -v error -nostdin -y -i " + shell_quote(back) + " -c:a flac " + shell_quote(dir / "back.flac"));
    for (const char* name : {"side", "back", "front"})
        make_fixture("wavpack -q -y " + shell_quote(dir / (std::string(name) + ".wav")) + " -o " +
                     shell_quote(dir / (std::string(name) + ".wv")));
    // A non-standard order: WavPack stores the channels in mask order, and
    // states that order.
    make_fixture("wavpack -q -y --channel-order=FC,FL,FR " + shell_quote(three) + " -o " +
                 shell_quote(dir / "three.wv"));

    struct row {
        std::string file;
        const char* speakers;
    };
    for (const row& r : {row{"back.wav", "FL FR FC LFE BL BR"}, row{"side.flac", "FL FR FC LFE SL SR"},
                         row{"back.flac", "FL FR FC LFE BL BR"}, row{"plain.wav", ""},
                         row{"side.wv", "FL FR FC LFE SL SR"}, row{"back.wv", "FL FR FC LFE BL BR"},
                         row{"front.wv", "FL FR ? ?"}, row{"three.wv", "FL FR FC"}}) {
        SCOPED_TRACE(r.file);
        EXPECT_EQ(opened_speakers(dir / r.file), r.speakers);
    }
    // And delivers them so: the source's second channel (FL) first.
    opened_file in(dir / "three.wv");
    ASSERT_TRUE(in.ok());
    const bytes_t pcm = read_until_end(*in, {6000});
    ASSERT_GE(pcm.size(), 6u);
    const int16_t first[3] = {int16_t(pcm[0] | pcm[1] << 8), int16_t(pcm[2] | pcm[3] << 8),
                              int16_t(pcm[4] | pcm[5] << 8)};
    EXPECT_EQ(first[0], 2 * 2048);
    EXPECT_EQ(first[1], 3 * 2048);
    EXPECT_EQ(first[2], 1 * 2048);
}
