// Disc images through the DSD backend in-process: the two-channel area (or
// the multichannel one when alone) as one stream, in native DSD and DoP,
// plain and DST-coded, with the title line and the cue table.
#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "dsd_open.hpp"
#include "core/media_input.hpp"
#include "library/cue_sheet.hpp"
#include "support/dst_encoder.hpp"
#include "support/files.hpp"
#include "support/sacd_image_builder.hpp"
#include "support/temp_dir.hpp"
#include "sacd/disc_test_support.hpp"

namespace {

// Everything the input delivers until -1, in chunks of an odd size.
std::vector<uint8_t> read_stream()
{
    std::vector<uint8_t> out, chunk(7001);
    for (int guard = 0; guard < 100000; ++guard) {
        const int got = dsd_input().read(chunk.data(), int(chunk.size()));
        if (got < 0)
            break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    return out;
}

// The DSD bytes carried by stereo DoP words (little-endian: low byte 0,
// then the later byte, the earlier byte, the marker), and whether the
// markers alternate 0x05, 0xFA from the first word pair on.
struct disc_file {
    temp_dir dir;
    sacd_image image;
    std::string path;
    explicit disc_file(const sacd_image_spec& spec, const char* name = "disc.iso")
        : image(build_sacd_image(spec)), path(dir / name)
    {
        write_file(path, image.bytes);
    }
};

sacd_image_spec three_named_tracks(int sector_size)
{
    sacd_image_spec spec = night_songs_disc({80, 100, 90}, 10, {"Dawn", "", "Dusk"});
    spec.sector_size = sector_size;
    spec.multichannel = area_with_tracks(6, {3});
    return spec;
}

TEST(DiscThroughBackend, StereoAreaIsOneStreamOfDsdBytes)
{
    for (int sector_size : {2048, 2064}) {
        for (int mode : {2, 1}) {
            settings.dsd_mode = mode;
            disc_file disc(three_named_tracks(sector_size), sector_size == 2048 ? "a.iso" : "b.ISO");
            ASSERT_EQ(open_dsd(disc.path.c_str()), 0);
            const audio_format_t format = dsd_input().format();
            EXPECT_EQ(format.channels, 2);
            EXPECT_EQ(format.bits_per_sample, 1);
            EXPECT_EQ(delivered_kind(), sample_kind_dsd);
            EXPECT_EQ(title_line.get(), "2004   Trio   Night Songs");
            const std::vector<std::string> names = {"Dawn", "Track 02", "Dusk"};
            EXPECT_EQ(cue_sheet.track_names, names);
            // Starts exact to the cue frame: track 0 from 0 (with the time
            // before it), then after 10 + 80 and 10 + 180 frames.
            const std::vector<int64_t> starts = {0, 90, 190};
            EXPECT_EQ(cue_sheet.cue_track_starts, starts);

            const std::vector<uint8_t> expected = joined_frames(disc.image.two_channel->frames);
            const std::vector<uint8_t> got = read_stream();
            ASSERT_GE(got.size(), expected.size());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()))
                << "mode " << mode << ", sectors of " << sector_size;
            EXPECT_TRUE(std::all_of(got.begin() + std::ptrdiff_t(expected.size()), got.end(),
                                    [](uint8_t b) { return b == 0; }))
                << "only zero padding after the area";
        }
    }
}

TEST(DiscThroughBackend, MultichannelOnlyDiscPlaysItsArea)
{
    settings.dsd_mode = 0;
    settings.dsd_pcm_rate = 88200;
    sacd_image_spec spec;
    spec.multichannel = area_with_tracks(6, {20, 20});
    disc_file disc(spec);
    ASSERT_EQ(open_dsd(disc.path.c_str()), 0);
    const audio_format_t format = dsd_input().format();
    EXPECT_EQ(format.channels, 6);
    EXPECT_EQ(delivered_kind(), sample_kind_s32);
    EXPECT_EQ(format.sample_rate, 88200);
    EXPECT_EQ(cue_sheet.track_names.size(), 2u);
    // 40 frames of 1/75 s at 88200 Hz, 6 channels of 32-bit words.
    const std::vector<uint8_t> pcm = read_stream();
    EXPECT_GE(pcm.size(), size_t(40) * 1176 * 6 * 4);
}

// DST frames from the test encoder, stored in an area with frame format 0,
// come out of the backend as the audio they were made from.
TEST(DiscThroughBackend, DstAreaDecodesToTheEncodedAudio)
{
    settings.dsd_mode = 2;
    const dst_test::stream_format format;  // stereo DSD64
    const int frames = 24;
    const dst_test::bytes audio = dst_test::make_dsd(format, frames, 7);
    sacd_area_spec area = area_with_tracks(2, {10, 14});
    area.dst = true;
    for (int i = 0; i < frames; ++i)
        area.frames.push_back(dst_test::encode_frame({}, format, audio.data() + size_t(i) * format.frame_bytes()));
    ASSERT_LT(area.frames[3].size(), size_t(format.frame_bytes())) << "frames really compressed";
    sacd_image_spec spec;
    spec.sector_size = 2064;
    spec.two_channel = area;
    disc_file disc(spec);
    ASSERT_EQ(open_dsd(disc.path.c_str()), 0);
    const std::vector<uint8_t> got = read_stream();
    ASSERT_GE(got.size(), audio.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), got.begin()));
}

TEST(DiscThroughBackend, NoPlayableAreaFailsToOpen)
{
    settings.dsd_mode = 1;
    sacd_image_spec spec;
    spec.two_channel = area_with_tracks(2, {3});
    disc_file disc(spec);
    disc.image.sector(510)[64] = 0x7f;  // the only area table now lies past the image
    write_file(disc.path, disc.image.bytes);
    EXPECT_NE(open_dsd(disc.path.c_str()), 0);
}

}  // namespace
