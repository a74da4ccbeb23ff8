// Opening disc images: sector layouts, the master TOC, areas, durations.
#include <gtest/gtest.h>

#include <cstring>

#include "sacd/disc_test_support.hpp"

namespace {

// Builds the image spec shared by the tests below: one stereo area with two tracks of 3 and 2
// frames, where only the first track gets a text of type 1, which the reader returns as the title.
sacd_image_spec stereo_disc(int sector_size)
{
    sacd_image_spec spec;
    spec.sector_size = sector_size;
    spec.two_channel = area_with_tracks(2, {3, 2});
    spec.two_channel->tracks[0].texts = {{1, "First"}};
    return spec;
}

struct layout_case {
    int sector_size;
    // 1044480 is 510 × 2048, and 1052652 is 510 × 2064 plus 12, so in both layouts the master TOC
    // sits at sector 510, and the 2064-byte sectors carry 12 bytes before their data.
    size_t signature_at;  // byte offset of "SACDMTOC" in the file
};

class DiscSectorLayout : public ::testing::TestWithParam<layout_case> {};

TEST_P(DiscSectorLayout, OpensAndReadsTablesThroughTheRightDataOffset)
{
    const layout_case c = GetParam();
    sacd_image image = build_sacd_image(stereo_disc(c.sector_size));
    // Checks the signature before opening, so a wrong offset shows up as a builder fault rather
    // than as a reader fault.
    ASSERT_EQ(std::memcmp(image.bytes.data() + c.signature_at, "SACDMTOC", 8), 0);
    disc_under_test t(image.bytes);
    ASSERT_TRUE(t.opened);
    EXPECT_EQ(t.disc.sector_size(), c.sector_size);
    EXPECT_EQ(t.disc.get_track_count(area_two_channel), 2);
    track_info_t info{};
    t.disc.get_track_info(0, &info);
    EXPECT_STREQ(info.title, "First");
    EXPECT_STREQ(info.album, "Album");
}

INSTANTIATE_TEST_SUITE_P(BothSectorSizes, DiscSectorLayout,
                         ::testing::Values(layout_case{2048, 1044480}, layout_case{2064, 1052652}));

TEST(DiscOpen, RefusesWhatIsNoDiscImage)
{
    // An empty file; 600 zeroed sectors, which reach past sector 510 but hold no signature; and a
    // file of 'S' bytes that ends 4 bytes after the 2048-layout signature offset.
    const std::vector<std::vector<uint8_t>> not_images = {
        {},
        std::vector<uint8_t>(600 * 2048, 0),
        std::vector<uint8_t>(1044480 + 4, 'S'),
    };
    for (const auto& bytes : not_images) {
        disc_under_test t(bytes);
        EXPECT_FALSE(t.opened) << bytes.size();
        // A refused open must still leave the reader answering queries, with no tracks.
        EXPECT_EQ(t.disc.get_track_count(area_two_channel), 0);
    }
    sacd_disc_t disc;
    EXPECT_FALSE(disc.open(nullptr, 2));
}

// Each damage to the master TOC sectors makes the open fail.
struct master_damage {
    const char* name;
    // Index of the damaged sector in the image; offset is the byte within that sector, and value
    // is the byte written there.
    uint32_t sector;
    size_t offset;
    uint8_t value;
};

class DiscMasterDamage : public ::testing::TestWithParam<std::tuple<master_damage, int>> {};

TEST_P(DiscMasterDamage, FailsToOpen)
{
    const auto& [damage, sector_size] = GetParam();
    sacd_image image = build_sacd_image(stereo_disc(sector_size));
    {
        disc_under_test undamaged(image.bytes);
        ASSERT_TRUE(undamaged.opened);
    }
    image.sector(damage.sector)[damage.offset] = damage.value;
    disc_under_test t(image.bytes);
    EXPECT_FALSE(t.opened) << damage.name;
}

// Five single-byte damages, each tried with both sector sizes: the version bytes at offsets 8 and
// 9 of sector 510, and the signatures of sectors 515, 518 and 519.
INSTANTIATE_TEST_SUITE_P(
    Signatures, DiscMasterDamage,
    ::testing::Combine(::testing::Values(master_damage{"version major 2", 510, 8, 2},
                                         master_damage{"version minor 21", 510, 9, 21},
                                         master_damage{"text sector 515 signature", 515, 4, 'X'},
                                         master_damage{"text sector 518 signature", 518, 0, 0},
                                         master_damage{"manufacturer signature", 519, 7, 'x'}),
                       ::testing::Values(2048, 2064)));

TEST(DiscOpen, FailsWhenTheMasterTocIsCutShort)
{
    for (int sector_size : {2048, 2064}) {
        sacd_image image = build_sacd_image(stereo_disc(sector_size));
        // Keeps sectors 0 to 516 only, so sectors 518 and 519, whose signatures are checked at
        // open, are missing.
        image.bytes.resize(size_t(517) * sector_size);
        disc_under_test t(image.bytes);
        EXPECT_FALSE(t.opened) << sector_size;
    }
}

// Which area is two-channel is decided by channels and loudspeaker
// configuration, never by the signature or the master TOC slot.
struct area_case {
    const char* name;
    // Specs for the spec's two_channel and multichannel slots in that order; nullopt leaves that
    // slot empty.
    std::optional<sacd_area_spec> first, second;
    // Track counts and channel counts the reader should report for each area; 0 where the disc has
    // no area of that kind.
    int two_channel_tracks, multichannel_tracks;
    int two_channel_channels, multichannel_channels;
};

sacd_area_spec with(sacd_area_spec a, const char* signature, int loudspeaker)
{
    // Returns a changed copy, so the area from area_with_tracks keeps its tracks and channels.
    a.signature = signature;
    a.loudspeaker = loudspeaker;
    return a;
}

TEST(DiscAreas, ClassifiedByChannelsAndLoudspeakers)
{
    // A six-channel area signed TWOCHTOC in the first slot counts as multichannel, and so does a
    // two-channel one with loudspeaker code 1, while a plain stereo area signed MULCHTOC in the
    // second slot counts as stereo.
    const area_case cases[] = {
        {"stereo only", area_with_tracks(2, {1, 1}), std::nullopt, 2, 0, 2, 0},
        {"multichannel only", std::nullopt, area_with_tracks(6, {1, 1, 1}), 0, 3, 0, 6},
        {"six channels signed TWOCHTOC", with(area_with_tracks(6, {1}), "TWOCHTOC", 0), std::nullopt, 0,
         1, 0, 6},
        {"two channels with loudspeaker code 1", with(area_with_tracks(2, {1}), "TWOCHTOC", 1),
         std::nullopt, 0, 1, 0, 2},
        {"stereo signed MULCHTOC in second slot", std::nullopt, with(area_with_tracks(2, {1, 1}), "MULCHTOC", 0),
         2, 0, 2, 0},
        {"both", area_with_tracks(2, {1, 1, 1, 1}), area_with_tracks(5, {1, 1}), 4, 2, 2, 5},
    };
    for (const area_case& c : cases) {
        sacd_image_spec spec;
        spec.two_channel = c.first;
        spec.multichannel = c.second;
        disc_under_test t(build_sacd_image(spec).bytes);
        ASSERT_TRUE(t.opened) << c.name;
        // area_all never yields a track count here.
        EXPECT_EQ(t.disc.get_track_count(area_all), 0) << c.name;
        EXPECT_EQ(t.disc.get_track_count(area_two_channel), c.two_channel_tracks) << c.name;
        EXPECT_EQ(t.disc.get_track_count(area_multichannel), c.multichannel_tracks) << c.name;
        t.disc.set_area(area_two_channel);
        EXPECT_EQ(t.disc.get_channels(), c.two_channel_channels) << c.name;
        t.disc.set_area(area_multichannel);
        EXPECT_EQ(t.disc.get_channels(), c.multichannel_channels) << c.name;
    }
}

TEST(DiscAreas, CurrentAreaGivesItsFormat)
{
    sacd_image_spec spec;
    spec.two_channel = area_with_tracks(2, {1});
    // Loudspeaker code 19 and DST on the multichannel area only, so each value read back shows
    // which area is current.
    spec.multichannel = with(area_with_tracks(6, {1}), "MULCHTOC", 19);
    spec.multichannel->dst = true;
    spec.multichannel->frames = {std::vector<uint8_t>(500, 7)};
    disc_under_test t(build_sacd_image(spec).bytes);
    ASSERT_TRUE(t.opened);
    // Sample rate and frame rate are read before any area is chosen, so they come from the disc
    // rather than from an area.
    EXPECT_EQ(t.disc.get_samplerate(), 2822400);
    EXPECT_EQ(t.disc.get_framerate(), 75);
    EXPECT_EQ(t.disc.get_channels(), 0);  // nothing current yet
    t.disc.set_area(area_multichannel);
    EXPECT_EQ(t.disc.get_channels(), 6);
    EXPECT_EQ(t.disc.get_loudspeaker_config(), 19);
    EXPECT_TRUE(t.disc.is_dst());
    t.disc.set_area(area_two_channel);
    EXPECT_EQ(t.disc.get_loudspeaker_config(), 0);
    EXPECT_FALSE(t.disc.is_dst());
    // An area number that is neither kind leaves no current area: 0 channels and no DST.
    t.disc.set_area(7);
    EXPECT_EQ(t.disc.get_channels(), 0);
    EXPECT_FALSE(t.disc.is_dst());
    // After close, track counts drop to 0 for both areas.
    EXPECT_TRUE(t.disc.close());
    EXPECT_EQ(t.disc.get_track_count(area_two_channel), 0);
    EXPECT_EQ(t.disc.get_track_count(area_multichannel), 0);
}

// Durations from track list 2: the first track includes the time before
// it; the last track lasts its stored duration.
struct duration_case {
    const char* name;
    // Start times and last_duration are in frames of 1/75 s; expected holds seconds.
    std::vector<int> starts;  // 1/75 s
    int last_duration;
    std::vector<double> expected;
};

// Frames from minutes, seconds and frames, e.g. msf(3, 10, 15) = 190 × 75 + 15 = 14265 frames,
// which is 190.2 s.
constexpr int msf(int m, int s, int f) { return (m * 60 + s) * 75 + f; }

TEST(DiscDurations, FromTrackListTimes)
{
    // Three tracks: the first runs from 0 to the second's start, 190.2 s, taking in the 2 s before
    // it; the second runs 420 − 190.2 = 229.8 s; the last is its stored 240 s.
    const duration_case cases[] = {
        {"three tracks", {msf(0, 2, 0), msf(3, 10, 15), msf(7, 0, 0)}, msf(4, 0, 0), {190.2, 229.8, 240.0}},
        {"single track with lead-in", {msf(0, 2, 0)}, msf(5, 0, 0), {302.0}},
        {"first track at zero", {0, msf(1, 0, 0)}, msf(0, 30, 37), {60.0, 30.0 + 37.0 / 75}},
    };
    for (const duration_case& c : cases) {
        // One frame per track: the durations come from the overrides, not from frame counts.
        sacd_area_spec area = area_with_tracks(2, std::vector<int>(c.starts.size(), 1));
        for (size_t k = 0; k < c.starts.size(); ++k)
            area.tracks[k].start_time_override = c.starts[k];
        area.tracks.back().duration_override = c.last_duration;
        sacd_image_spec spec;
        spec.two_channel = area;
        disc_under_test t(build_sacd_image(spec).bytes);
        ASSERT_TRUE(t.opened) << c.name;
        t.disc.set_area(area_two_channel);
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_NEAR(t.disc.get_track_duration(unsigned(k)), c.expected[k], 1e-9) << c.name << " track " << k;
        // An index one past the last track gives a duration of 0.
        EXPECT_EQ(t.disc.get_track_duration(unsigned(c.expected.size())), 0.0) << c.name;
        // get_duration reads the selected track, so it stays 0 until select_track succeeds.
        EXPECT_EQ(t.disc.get_duration(), 0.0) << "nothing selected";
        ASSERT_TRUE(t.disc.select_track(unsigned(c.expected.size() - 1), area_two_channel, 0));
        EXPECT_NEAR(t.disc.get_duration(), c.expected.back(), 1e-9) << c.name;
    }
}

}  // namespace
