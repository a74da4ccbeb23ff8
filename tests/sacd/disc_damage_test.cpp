// Damaged tables: every offset, count and length taken from an image is
// checked against the data read; the damaged part is dropped.
#include <gtest/gtest.h>

#include <functional>

#include "sacd/disc_test_support.hpp"

namespace {

const auto put16 = sacd_put16;
const auto put32 = sacd_put32;

// Reads a 16-bit value high byte first, the order the text-offset damage writes and reads.
unsigned get16(const uint8_t* p) { return unsigned(p[0] << 8 | p[1]); }

// Three two-frame tracks. The undamaged case expects track 0 to read back as title Title,
// performer Player and genre Jazz.
sacd_image_spec three_tracks(int sector_size)
{
    sacd_image_spec spec;
    spec.sector_size = sector_size;
    spec.two_channel = area_with_tracks(2, {2, 2, 2});
    spec.two_channel->tracks[0].texts = {{1, "Title"}, {2, "Player"}};
    spec.two_channel->tracks[0].genre_table = 1;
    spec.two_channel->tracks[0].genre_index = 14;
    return spec;
}

struct damage_case {
    const char* name;
    std::function<void(sacd_image&)> damage;
    // 0 means the damage must drop the whole area's tracks, not just a text.
    int tracks;         // two-channel track count after the open
    const char* title;  // of track 0
    const char* genre;
    const char* album;  // empty also when no track is left to describe
};

// Helpers pointing at the stereo area's table, text and track list 1 sectors, so each damage
// lambda edits bytes at fixed offsets in them.
uint8_t* toc(sacd_image& i) { return i.sector(i.two_channel->toc_sector); }
uint8_t* text(sacd_image& i) { return i.sector(i.two_channel->text_sector); }
uint8_t* list1(sacd_image& i) { return i.sector(i.two_channel->list1_sector); }

// Damage to a text drops only that text, while damage to the area structure leaves zero tracks; in
// both cases the open must still succeed.
const damage_case cases[] = {
    {"undamaged", [](sacd_image&) {}, 3, "Title", "Jazz", "Album"},
    {"text offset past the sector", [](sacd_image& i) { put16(text(i) + 8, 0xffff); }, 3, "", "Jazz", "Album"},
    {"text offset at the last byte", [](sacd_image& i) { put16(text(i) + 8, 2047); }, 3, "", "Jazz", "Album"},
    {"item text without terminator",
     [](sacd_image& i) {
         uint8_t* s = text(i);
         // The fill runs from six bytes past the first item's offset to the sector's end, so no
         // terminator remains before the sector boundary.
         std::memset(s + get16(s + 8) + 6, 'x', 2048 - (get16(s + 8) + 6));
     },
     3, "", "Jazz", "Album"},
    {"item count running off the sector", [](sacd_image& i) { text(i)[get16(text(i) + 8)] = 255; }, 3, "Title",
     "Jazz", "Album"},
    {"album text offset past the sector", [](sacd_image& i) { put16(i.sector(511) + 16, 0xfff0); }, 3, "Title",
     "Jazz", ""},
    {"area table length beyond what was read", [](sacd_image& i) { put16(toc(i) + 10, 0xffff); }, 3, "Title",
     "Jazz", "Album"},
    {"area table length ending before the texts", [](sacd_image& i) { put16(toc(i) + 10, 3); }, 3, "", "",
     "Album"},
    {"genre list cut after its first sector", [](sacd_image& i) { put16(toc(i) + 10, 4); }, 3, "", "", "Album"},
    {"area table length beyond the image", [](sacd_image& i) { put16(i.sector(510) + 84, 0xffff); }, 0, "", "",
     ""},
    {"area table start past the image", [](sacd_image& i) { put32(i.sector(510) + 64, 0x7fffffff); }, 0, "", "",
     ""},
    {"area table start on audio", [](sacd_image& i) { put32(i.sector(510) + 64, i.two_channel->track_area_start); },
     0, "", "", ""},
    {"area version 2", [](sacd_image& i) { toc(i)[8] = 2; }, 0, "", "", ""},
    {"track list 1 missing", [](sacd_image& i) { list1(i)[0] = 'X'; }, 0, "", "", ""},
    {"track start past the area", [](sacd_image& i) { put32(list1(i) + 8 + 4, 0xfffffff0); }, 0, "", "", ""},
    {"track starts out of order",
     [](sacd_image& i) { put32(list1(i) + 8 + 8, i.two_channel->track_start_sector[1] - 1); }, 0, "", "", ""},
    {"track count beyond the track lists", [](sacd_image& i) { toc(i)[69] = 255; }, 0, "", "", ""},
    {"track area end before its start", [](sacd_image& i) { put32(toc(i) + 76, 3); }, 0, "", "", ""},
    {"track area end far past the image", [](sacd_image& i) { put32(toc(i) + 76, 0xF0000000); }, 3, "Title",
     "Jazz", "Album"},
    {"eight channels", [](sacd_image& i) { toc(i)[32] = 8; }, 0, "", "", ""},
    {"no channels", [](sacd_image& i) { toc(i)[32] = 0; }, 0, "", "", ""},
};

class DiscDamagedTables : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(DiscDamagedTables, DropTheDamagedPartOnly)
{
    const auto [index, sector_size] = GetParam();
    const damage_case& c = cases[index];
    sacd_image image = build_sacd_image(three_tracks(sector_size));
    c.damage(image);
    disc_under_test t(image.bytes);
    ASSERT_TRUE(t.opened) << c.name;
    EXPECT_EQ(t.disc.get_track_count(area_two_channel), c.tracks) << c.name;
    track_info_t info{};
    t.disc.get_track_info(0, &info);
    EXPECT_STREQ(info.title, c.title) << c.name;
    EXPECT_STREQ(info.genre, c.genre) << c.name;
    EXPECT_STREQ(info.album, c.album) << c.name;
    if (c.tracks > 0) {
        // Performer and title share one text block, so the performer survives exactly when the
        // title does.
        EXPECT_STREQ(info.performer, std::string(c.title).empty() ? "" : "Player") << c.name;
        ASSERT_TRUE(t.disc.select_track(0, area_two_channel, 0));
        // When tracks survive, every stored frame must still read, so text damage never costs
        // audio.
        EXPECT_EQ(read_all_frames(t.disc).frames.size(), image.two_channel->frames.size()) << c.name;
    } else {
        EXPECT_FALSE(t.disc.select_track(0, area_two_channel, 0)) << c.name;
    }
}

// Each test name is the case name with every non-alphanumeric character turned into an underscore,
// since gtest accepts only those in parameter names, followed by the sector size.
INSTANTIATE_TEST_SUITE_P(Cases, DiscDamagedTables,
                         ::testing::Combine(::testing::Range(0, int(std::size(cases))), ::testing::Values(2048, 2064)),
                         [](const auto& info) {
                             std::string name = cases[std::get<0>(info.param)].name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name + "_" + std::to_string(std::get<1>(info.param));
                         });

TEST(DiscDamagedTables, LastTrackLongerThanTheAreaEndsWithTheArea)
{
    sacd_image image = build_sacd_image(three_tracks(2048));
    // Gives the last track a huge value at this track-list position. Reading must still stop at
    // the area end, delivering every stored frame and then frame_invalid.
    put32(list1(image) + 1028 + 8, 0x00ffffff);
    disc_under_test t(image.bytes);
    ASSERT_TRUE(t.opened);
    ASSERT_TRUE(t.disc.select_track(0, area_two_channel, 0));
    const frames_read r = read_all_frames(t.disc, 65536, 1000);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.frames.size(), image.two_channel->frames.size());
    EXPECT_EQ(r.final_type, frame_invalid);
}

}  // namespace
