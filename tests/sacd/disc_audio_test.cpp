// Audio sectors: frames gathered from packets across sectors, track
// selection, seeking by time and the end of the area.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "sacd/disc_test_support.hpp"

namespace {

// Builds count frames whose sizes cycle in steps of 37 through five values, so count 12 and size
// 3100 give 3100, 3137, 3174, 3211, 3248, then 3100 again. Each byte is i * 31 + b * 7 + 1 reduced
// to eight bits, so neighbouring frames differ in content as well as in size.
std::vector<std::vector<uint8_t>> odd_frames(int count, size_t size)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> f(size + size_t(i % 5) * 37);
        for (size_t b = 0; b < f.size(); ++b)
            f[b] = uint8_t(i * 31 + b * 7 + 1);
        frames.push_back(f);
    }
    return frames;
}

// One shape of area: shape edits the three-track stereo area the test starts from.
// multichannel_slot stores the result in the spec's multichannel slot and reads it under
// area_multichannel.
struct stream_case {
    const char* name;
    std::function<void(sacd_area_spec&)> shape;
    bool multichannel_slot = false;
};

// Indexed by the first test parameter, so the eight entries and the two sector sizes give sixteen
// runs. The six-channel entry replaces the whole area rather than editing one field.
const stream_case stream_cases[] = {
    {"stereo plain DSD", [](sacd_area_spec&) {}},
    {"six channels plain DSD", [](sacd_area_spec& a) { a = area_with_tracks(6, {2, 3}); }, true},
    {"DST frames of varying size",
     [](sacd_area_spec& a) {
         a.dst = true;
         a.frames = odd_frames(12, 3100);
     }},
    {"non-audio packets in every third sector", [](sacd_area_spec& a) { a.non_audio_every = 3; }},
    {"sectors of non-audio data only inside frames", [](sacd_area_spec& a) { a.filler_sectors = {2, 3, 9}; }},
    {"audio before the first frame start", [](sacd_area_spec& a) { a.orphan_bytes = 3000; }},
    {"many small packets", [](sacd_area_spec& a) { a.max_packet = 300; }},
    {"lead-in before track 0", [](sacd_area_spec& a) { a.lead_in_frames = 4; }},
};

// The parameters are the index into stream_cases and the sector size.
class DiscFrames : public ::testing::TestWithParam<std::tuple<int, int>> {};

// From track 0 of the area the reader delivers every frame whole, in order,
// then false with frame_invalid.
TEST_P(DiscFrames, EveryFrameArrivesWholeThenTheEnd)
{
    const auto [index, sector_size] = GetParam();
    const stream_case& c = stream_cases[index];
    sacd_area_spec area = area_with_tracks(2, {4, 3, 5});
    // The shape runs after the base area is built, so each case differs from plain stereo DSD only
    // in what its lambda sets.
    c.shape(area);
    sacd_image_spec spec;
    spec.sector_size = sector_size;
    (c.multichannel_slot ? spec.multichannel : spec.two_channel) = area;
    const sacd_image image = build_sacd_image(spec);
    // The built area holds the frames the builder actually stored, which are the reference for
    // every comparison below.
    const sacd_built_area& built = c.multichannel_slot ? *image.multichannel : *image.two_channel;
    const int id = c.multichannel_slot ? area_multichannel : area_two_channel;

    disc_under_test t(image.bytes);
    ASSERT_TRUE(t.opened);
    // This selects track 0 with no sector offset, so reading starts at the area's first frame
    // start, including any lead-in.
    ASSERT_TRUE(t.disc.select_track(0, id, 0));
    EXPECT_EQ(t.disc.get_channels(), area.channels);
    EXPECT_EQ(t.disc.is_dst(), area.dst);
    const frames_read r = read_all_frames(t.disc);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.final_type, frame_invalid);
    // The count is checked before the contents, so a lost or extra frame stops the run before the
    // per-frame loop indexes built.frames.
    ASSERT_EQ(r.frames.size(), built.frames.size()) << c.name;
    for (size_t i = 0; i < r.frames.size(); ++i) {
        EXPECT_EQ(r.types[i], area.dst ? frame_dst : frame_dsd) << c.name << " frame " << i;
        EXPECT_TRUE(r.frames[i] == built.frames[i]) << c.name << " frame " << i;
    }
    // A plain DSD64 frame is 2822400 / 8 / 75 = 4704 bytes per channel, so 9408 for stereo and
    // 28224 for six channels. DST frames vary in size, so they are left out.
    if (!area.dst) {
        EXPECT_EQ(r.frames[0].size(), size_t(area.channels) * 4704);
    }
    // Reading on past the end keeps answering false.
    uint8_t buffer[16];
    // size is the buffer capacity going in. Past the end the reader must answer false and
    // frame_invalid even with this small buffer.
    uint32_t size = sizeof buffer;
    int type = 0;
    EXPECT_FALSE(t.disc.read_frame(buffer, &size, &type));
    EXPECT_EQ(type, frame_invalid);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DiscFrames,
                         ::testing::Combine(::testing::Range(0, int(std::size(stream_cases))),
                                            ::testing::Values(2048, 2064)));

// A frame's type comes from the DST bit of the sector it starts in, even
// when the sectors it continues in say otherwise.
TEST(DiscFrames, FrameOverThreeSectorsKeepsTheDstBitOfItsFirst)
{
    // The loop runs both ways, so the delivered type must follow the first sector's bit whether
    // that bit says DST or plain.
    for (bool dst : {false, true}) {
        sacd_area_spec area = area_with_tracks(2, {6});
        area.dst = dst;
        // Frames of 4500 bytes and more cover at least three 2048-byte sectors often enough for
        // the spanning > 2 check to hold.
        area.frames = odd_frames(6, 4500);
        sacd_image_spec spec;
        spec.two_channel = area;
        sacd_image image = build_sacd_image(spec);
        const sacd_built_area& built = *image.two_channel;
        int spanning = 0;
        for (size_t i = 0; i < built.frames.size(); ++i) {
            if (built.frame_last_sector[i] - built.frame_first_sector[i] < 2)
                continue;
            ++spanning;
            // Sectors in which no frame starts carry no frame entry, so the
            // flipped bit changes nothing else.
            const bool next_starts_in_last =
                i + 1 < built.frames.size() && built.frame_first_sector[i + 1] == built.frame_last_sector[i];
            // end is exclusive. If the next frame starts in this frame's last sector, that sector
            // keeps its bit because it is the next frame's start. A frame in sectors 10 to 12 with
            // the next frame starting at 12 flips only sector 11; otherwise it flips 11 and 12.
            const uint32_t end = built.frame_last_sector[i] + (next_starts_in_last ? 0 : 1);
            for (uint32_t s = built.frame_first_sector[i] + 1; s < end; ++s)
                image.sector(s)[0] ^= 1;
        }
        ASSERT_GT(spanning, 2);
        disc_under_test t(image.bytes);
        ASSERT_TRUE(t.opened);
        ASSERT_TRUE(t.disc.select_track(0, area_two_channel, 0));
        const frames_read r = read_all_frames(t.disc);
        ASSERT_EQ(r.frames.size(), built.frames.size());
        for (size_t i = 0; i < r.frames.size(); ++i) {
            EXPECT_EQ(r.types[i], dst ? frame_dst : frame_dsd) << i;
            EXPECT_TRUE(r.frames[i] == built.frames[i]) << i;
        }
    }
}

// The first frame delivered after selecting a track is the first that
// starts at or after the track's start sector.
TEST(DiscSelect, FirstFrameIsTheFirstStartingInTheTrack)
{
    // The third argument is the lead-in, as in seek_case. The orphan bytes add audio before the
    // first frame start, so track 0 must still begin at frame 0.
    sacd_area_spec area = area_with_tracks(2, {5, 4, 6}, 3);
    area.orphan_bytes = 2500;
    sacd_image_spec spec;
    spec.two_channel = area;
    const sacd_image image = build_sacd_image(spec);
    const sacd_built_area& built = *image.two_channel;
    disc_under_test t(image.bytes);
    ASSERT_TRUE(t.opened);
    for (unsigned track = 0; track < 3; ++track) {
        ASSERT_TRUE(t.disc.select_track(track, area_two_channel, 0));
        // Track 0 counts from the area's first frame, lead-in included, while later tracks start
        // at their recorded first frame.
        const size_t first = track == 0 ? 0 : size_t(built.track_first_frame[track]);
        const frames_read r = read_all_frames(t.disc);
        // Reading goes on to the end of the area whatever track was chosen.
        ASSERT_EQ(r.frames.size(), built.frames.size() - first) << track;
        EXPECT_TRUE(r.frames.front() == built.frames[first]) << track;
        EXPECT_TRUE(r.frames.back() == built.frames.back()) << track;
        // get_size is the track's sectors times 2048: from the area start for track 0, up to the
        // next track's start or to the area end plus one for the last track.
        const uint64_t start = track == 0 ? built.track_area_start : built.track_start_sector[track];
        const uint64_t next = track < 2 ? built.track_start_sector[track + 1] : built.track_area_end + 1;
        EXPECT_EQ(t.disc.get_size(), int64_t((next - start) * 2048)) << track;
    }
    // Only three tracks exist, so index 3 fails, and the failure also clears the earlier
    // selection.
    EXPECT_FALSE(t.disc.select_track(3, area_two_channel, 0));
    EXPECT_EQ(t.disc.get_channels(), 0) << "a failed selection leaves no area current";
    // The image has no multichannel area, and area_all is refused as well.
    EXPECT_FALSE(t.disc.select_track(0, area_multichannel, 0));
    EXPECT_FALSE(t.disc.select_track(0, area_all, 0));
    uint8_t buffer[16];
    uint32_t size = sizeof buffer;
    int type = 0;
    EXPECT_FALSE(t.disc.read_frame(buffer, &size, &type));
    EXPECT_EQ(type, frame_invalid);
}

TEST(DiscSelect, OffsetAndPositionCountSectors)
{
    for (int sector_size : {2048, 2064}) {
        sacd_image_spec spec;
        spec.sector_size = sector_size;
        spec.two_channel = area_with_tracks(2, {6, 6});
        const sacd_image image = build_sacd_image(spec);
        const sacd_built_area& built = *image.two_channel;
        disc_under_test t(image.bytes);
        ASSERT_TRUE(t.opened);
        // The third argument is a sector offset into the track. Offset and medium position both
        // count raw sectors of sector_size, so 2064-byte sectors scale it too.
        ASSERT_TRUE(t.disc.select_track(1, area_two_channel, 7));
        EXPECT_EQ(t.disc.get_offset(), int64_t(built.track_start_sector[1] + 7) * sector_size);
        EXPECT_EQ(t.medium.get_position(), int64_t(built.track_start_sector[1] + 7) * sector_size);
        uint8_t buffer[65536];
        uint32_t size = sizeof buffer;
        int type = 0;
        ASSERT_TRUE(t.disc.read_frame(buffer, &size, &type));
        // After one frame the offset has moved past the starting sector.
        EXPECT_GT(t.disc.get_offset(), int64_t(built.track_start_sector[1] + 7) * sector_size);
    }
}

// Damage inside the audio turns the frame in hand into frame_invalid (true);
// reading picks up again at the next frame start.
struct audio_damage {
    const char* name;
    std::function<void(sacd_image&)> damage;
    // The buffer capacity handed to read_all_frames.
    uint32_t capacity;
};

TEST(DiscFrames, DamagedAudioGivesInvalidFramesAndGoesOn)
{
    const audio_damage cases[] = {
        {"packet longer than its sector",
         [](sacd_image& i) {
             uint8_t* s = i.sector(i.two_channel->frame_first_sector[3] + 1);
             s[1] |= 0x07;  // first packet of a sector inside frame 3: 2047 bytes
             s[2] = 0xff;
         },
         65536},
        {"frame larger than the capacity", [](sacd_image&) {}, 9000},
    };
    for (const audio_damage& c : cases) {
        sacd_image_spec spec;
        spec.two_channel = area_with_tracks(2, {8});
        sacd_image image = build_sacd_image(spec);
        c.damage(image);
        const sacd_built_area& built = *image.two_channel;
        disc_under_test t(image.bytes);
        ASSERT_TRUE(t.opened) << c.name;
        ASSERT_TRUE(t.disc.select_track(0, area_two_channel, 0));
        const uint64_t sectors = built.track_area_end + 1 - built.track_area_start;
        // The last argument grows with the area's sectors and frames, so a reader that
        // resynchronises often still has room to reach the end.
        const frames_read r = read_all_frames(t.disc, c.capacity, int(sectors + built.frames.size() + 2));
        EXPECT_TRUE(r.ended) << c.name;
        size_t invalid = 0, matching = 0;
        for (size_t i = 0; i < r.types.size(); ++i) {
            if (r.types[i] == frame_invalid) {
                ++invalid;
                continue;
            }
            // A delivered frame may come from any position, since reading resumes at the next
            // frame start, so it is looked up in the whole stored list.
            const auto it = std::find(built.frames.begin(), built.frames.end(), r.frames[i]);
            EXPECT_TRUE(it != built.frames.end()) << c.name << ": a delivered frame is no stored frame";
            matching += it != built.frames.end();
        }
        EXPECT_GT(invalid, 0u) << c.name;
        // Only when a whole frame fits: frames around the damage must arrive, but not all of them,
        // since the damaged one is lost.
        if (c.capacity >= 9408) {
            EXPECT_GT(matching, 3u) << c.name;
            EXPECT_LT(matching, built.frames.size()) << c.name;
        }
    }
}

// An image cut short ends its audio where the image ends, whatever its
// tables claim (here an area end four billion sectors on): the frames it
// holds arrive, then the end; nothing missing is made up as silence.
TEST(DiscFrames, AudioEndsWhereTheImageEnds)
{
    const struct {
        const char* name;
        bool claim_far_end;
    } cases[] = {{"image cut inside the audio", false}, {"area end far past the image", true}};
    for (const auto& c : cases) {
        sacd_image_spec spec;
        spec.two_channel = area_with_tracks(2, {8});
        sacd_image image = build_sacd_image(spec);
        const sacd_built_area& built = *image.two_channel;
        // This keeps sectors 0 through frame 5's first sector plus one as whole sectors. The extra
        // 100 bytes leave a partial sector that the reader must not count.
        const uint32_t kept_sectors = built.frame_first_sector[5] + 2;
        image.bytes.resize(size_t(kept_sectors) * 2048 + 100);
        if (c.claim_far_end)
            sacd_put32(image.sector(built.toc_sector) + 76, 0xF0000000);
        disc_under_test t(image.bytes);
        ASSERT_TRUE(t.opened) << c.name;
        ASSERT_TRUE(t.disc.select_track(0, area_two_channel, 0)) << c.name;
        const frames_read r = read_all_frames(t.disc, 65536, 1000);
        EXPECT_TRUE(r.ended) << c.name;
        ASSERT_GE(r.frames.size(), 5u) << c.name;
        // A cut image is an end, not damage, so no frame_invalid may appear.
        EXPECT_EQ(std::count(r.types.begin(), r.types.end(), frame_invalid), 0) << c.name;
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(r.frames[i], built.frames[i]) << c.name << ": frame " << i;
        // Frame 5 starts in the last whole sector: at most what is there of it.
        ASSERT_LE(r.frames.size(), 6u) << c.name;
        if (r.frames.size() == 6) {
            // A shortened frame 5 must be an exact prefix of the stored one.
            EXPECT_TRUE(std::equal(r.frames[5].begin(), r.frames[5].end(), built.frames[5].begin())) << c.name;
        }
        EXPECT_LE(t.disc.get_size(), int64_t(kept_sectors) * 2048) << c.name;
    }
}

// Seeking within the whole area (track 0 selected) to the byte frame of a
// time: a time within 2 s before a track start goes to that start; otherwise
// time maps linearly onto the chosen track's sectors.
struct seek_case {
    const char* name;
    std::vector<int> tracks;  // frames per track
    int lead_in;
    std::function<double(const std::vector<double>& starts)> seconds;
    // Both lambdas take the track start times in seconds, derived from track_first_frame at 75
    // frames per second.
    std::function<double(const std::vector<double>& starts)> expected;  // time of the first frame delivered
    // Zero marks an exact landing; 1.0 / 75 allows one frame of error.
    double tolerance;  // seconds
};

// The byte frame (one byte of every channel, DSD64) at a time, to the
// nearest.
int64_t byte_frame_at(double seconds)
{
    // 2822400 / 8 = 352800 byte frames per second, so 1.0 s gives 352800 and 1/75 s gives 4704.
    return std::llround(seconds * (2822400 / 8));
}

TEST(DiscSeek, ByTimeWithTheTwoSecondRule)
{
    // The two-second rule in numbers: 1.5 s before track 3 lands exactly on its start, while 2.5 s
    // before maps linearly to within a frame. A negative time lands exactly on frame 0.
    const seek_case cases[] = {
        {"1.5 s before the start of track 3", {300, 300, 300, 100}, 30,
         [](const auto& s) { return s[2] - 1.5; }, [](const auto& s) { return s[2]; }, 0.0},
        {"2.5 s before the start of track 3", {300, 300, 300}, 30, [](const auto& s) { return s[2] - 2.5; },
         [](const auto& s) { return s[2] - 2.5; }, 1.0 / 75},
        {"inside the first track", {300, 300}, 30, [](const auto&) { return 1.0; },
         [](const auto&) { return 1.0; }, 1.0 / 75},
        {"inside the lead-in", {300, 300}, 30, [](const auto&) { return 0.2; }, [](const auto&) { return 0.2; },
         1.0 / 75},
        {"single track past its lead-in", {400}, 60, [](const auto&) { return 4.0; },
         [](const auto&) { return 4.0; }, 1.0 / 75},
        {"inside the last track", {200, 200}, 0, [](const auto&) { return 4.5; }, [](const auto&) { return 4.5; },
         1.0 / 75},
        {"negative time", {200, 200}, 10, [](const auto&) { return -3.0; }, [](const auto&) { return 0.0; }, 0.0},
    };
    for (int sector_size : {2048, 2064}) {
        for (const seek_case& c : cases) {
            sacd_image_spec spec;
            spec.sector_size = sector_size;
            spec.two_channel = area_with_tracks(2, c.tracks, c.lead_in);
            const sacd_image image = build_sacd_image(spec);
            const sacd_built_area& built = *image.two_channel;
            std::vector<double> starts;
            // A track whose first frame is 630 starts at 8.4 s.
            for (int f : built.track_first_frame)
                starts.push_back(f / 75.0);
            disc_under_test t(image.bytes);
            ASSERT_TRUE(t.opened);
            ASSERT_TRUE(t.disc.select_track(0, area_two_channel, 0));
            ASSERT_TRUE(t.disc.seek(byte_frame_at(c.seconds(starts)))) << c.name;
            std::vector<uint8_t> buffer(65536);
            uint32_t size = uint32_t(buffer.size());
            int type = 0;
            ASSERT_TRUE(t.disc.read_frame(buffer.data(), &size, &type)) << c.name;
            buffer.resize(size);
            // The frame is identified by its bytes, and its index divided by 75 gives the time it
            // was stored at.
            const auto it = std::find(built.frames.begin(), built.frames.end(), buffer);
            ASSERT_TRUE(it != built.frames.end()) << c.name;
            const double at = double(it - built.frames.begin()) / 75;
            // The 1e-9 absorbs rounding in the divisions when the tolerance is zero.
            EXPECT_NEAR(at, c.expected(starts), c.tolerance + 1e-9) << c.name << ", sectors of " << sector_size;
        }
    }
}

TEST(DiscSeek, PastTheEndLeavesNothingToRead)
{
    sacd_image_spec spec;
    spec.two_channel = area_with_tracks(2, {30, 30});
    disc_under_test t(build_sacd_image(spec).bytes);
    ASSERT_TRUE(t.opened);
    // Seeking with no track selected fails.
    EXPECT_FALSE(t.disc.seek(byte_frame_at(1.0))) << "nothing selected";
    ASSERT_TRUE(t.disc.select_track(0, area_two_channel, 0));
    // Two tracks of 30 frames last 0.8 s. Seeking to 1000 s still succeeds but leaves at most one
    // frame to read.
    ASSERT_TRUE(t.disc.seek(byte_frame_at(1000.0)));
    const frames_read r = read_all_frames(t.disc);
    EXPECT_TRUE(r.ended);
    EXPECT_LE(r.frames.size(), 1u);
}

}  // namespace
