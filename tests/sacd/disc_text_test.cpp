// Album text, track texts by type, genres and the track record.
#include <gtest/gtest.h>

#include <string>

#include "sacd/disc_test_support.hpp"

namespace {

// Disc 2 of a set of 3, with three stereo tracks and two multichannel ones; only the second
// multichannel track has text.
sacd_image_spec text_disc()
{
    sacd_image_spec spec;
    spec.album_title = "Kind of Grey";
    spec.album_artist = "The Quartet";
    spec.year = 1998;
    spec.set_size = 3;
    spec.sequence = 2;
    spec.two_channel = area_with_tracks(2, {1, 1, 1});
    auto& tracks = spec.two_channel->tracks;
    // Types 1, 2, 4 and 6 fill title, performer, composer and message; genre table 1, index 14,
    // reads back as "Jazz".
    tracks[0].texts = {{1, "Opening"}, {2, "Ann Player"}, {4, "Carl Writer"}, {6, "Live take"}};
    tracks[0].genre_table = 1;
    tracks[0].genre_index = 14;
    // Items no field shows, and an empty title that must not hide the next items.
    tracks[1].texts = {{3, "Arranger"}, {5, "Mr Music"}, {7, "Pub"}, {0x81, "Phonetic"},
                       {0x87, "x"}, {9, "unknown type"}, {1, ""}, {2, "Bea"}};
    tracks[1].genre_table = 2;
    tracks[1].genre_index = 5;
    // Genre table 1 at indices 30 and 29 reads back as "" and "Blues".
    tracks[2].genre_table = 1;
    tracks[2].genre_index = 30;
    spec.multichannel = area_with_tracks(5, {1, 1});
    spec.multichannel->tracks[1].texts = {{1, "Surround two"}};
    spec.multichannel->tracks[1].genre_table = 1;
    spec.multichannel->tracks[1].genre_index = 29;
    return spec;
}

struct info_case {
    unsigned index;
    // Expected strings for the track at index, which counts the stereo tracks first and then the
    // multichannel ones.
    const char* track_number;
    const char* track_count;
    const char* title;
    const char* performer;
    const char* composer;
    const char* message;
    const char* genre;
};

TEST(DiscTrackInfo, FieldsFromDiscAndTrackText)
{
    const info_case cases[] = {
        {0, "1", "3", "Opening", "Ann Player", "Carl Writer", "Live take", "Jazz"},
        {1, "2", "3", "", "Bea", "", "", ""},
        {2, "3", "3", "", "", "", "", ""},
        {3, "1", "2", "", "", "", "", ""},
        {4, "2", "2", "Surround two", "", "", "", "Blues"},
    };
    for (int sector_size : {2048, 2064}) {
        sacd_image_spec spec = text_disc();
        spec.sector_size = sector_size;
        disc_under_test t(build_sacd_image(spec).bytes);
        ASSERT_TRUE(t.opened);
        for (const info_case& c : cases) {
            track_info_t info{};
            t.disc.get_track_info(c.index, &info);
            SCOPED_TRACE("track " + std::to_string(c.index) + ", sectors of " + std::to_string(sector_size));
            EXPECT_STREQ(info.track_number, c.track_number);
            EXPECT_STREQ(info.track_count, c.track_count);
            EXPECT_STREQ(info.title, c.title);
            EXPECT_STREQ(info.performer, c.performer);
            EXPECT_STREQ(info.composer, c.composer);
            EXPECT_STREQ(info.message, c.message);
            EXPECT_STREQ(info.genre, c.genre);
            EXPECT_STREQ(info.album, "Kind of Grey");
            EXPECT_STREQ(info.artist, "The Quartet");
            EXPECT_STREQ(info.date, "1998");
            EXPECT_STREQ(info.disc_number, "2");
            EXPECT_STREQ(info.disc_count, "3");
        }
        // The 0x41 fill pattern shows whether the call wrote any byte of the record.
        track_info_t untouched;
        std::memset(&untouched, 0x41, sizeof untouched);
        track_info_t copy = untouched;
        t.disc.get_track_info(5, &copy);
        EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof copy), 0) << "past the last track: left unchanged";
    }
}

TEST(DiscTrackInfo, SingleDiscSetAndNoYearLeaveThoseFieldsEmpty)
{
    sacd_image_spec spec = text_disc();
    spec.set_size = 1;
    spec.year = 0;
    spec.album_title = "";
    disc_under_test t(build_sacd_image(spec).bytes);
    ASSERT_TRUE(t.opened);
    track_info_t info;
    // Fills every field with 'Z' bytes, so album and title come back empty or set only if the call
    // writes them.
    std::memset(&info, 'Z', sizeof info);
    info.disc_number[0] = info.disc_count[0] = info.date[0] = 0;
    t.disc.get_track_info(0, &info);
    EXPECT_STREQ(info.disc_number, "");
    EXPECT_STREQ(info.disc_count, "");
    EXPECT_STREQ(info.date, "");
    EXPECT_STREQ(info.album, "");
    EXPECT_STREQ(info.title, "Opening");
}

TEST(DiscTrackInfo, LongTextsAreCutToTheirFields)
{
    sacd_image_spec spec;
    spec.album_title = std::string(600, 'a');
    spec.two_channel = area_with_tracks(2, {1});
    spec.two_channel->tracks[0].texts = {{1, std::string(700, 't')}};
    disc_under_test t(build_sacd_image(spec).bytes);
    ASSERT_TRUE(t.opened);
    track_info_t info{};
    t.disc.get_track_info(0, &info);
    // Texts longer than a field are cut to 255 characters: 600 and 700 characters both read back
    // as 255.
    EXPECT_EQ(std::string(info.album), std::string(255, 'a'));
    EXPECT_EQ(std::string(info.title), std::string(255, 't'));
}

TEST(DiscText, GenreNamesAndTextSlots)
{
    EXPECT_STREQ(sacd_genre_names[0], "Not used");
    EXPECT_STREQ(sacd_genre_names[24], "Rhythm & Blues");
    EXPECT_STREQ(sacd_genre_names[29], "Blues");
    // Types 1 to 7 map to slots 0 to 6, and 0x81 to 0x87 map to slots 7 to 13; types 0, 8, 0x80
    // and 0x88, just outside those ranges, get −1.
    const std::pair<int, int> slots[] = {{0, -1}, {1, 0}, {7, 6}, {8, -1}, {0x80, -1}, {0x81, 7}, {0x87, 13}, {0x88, -1}};
    for (auto [type, slot] : slots)
        EXPECT_EQ(sacd_disc_t::text_slot(type), slot) << type;
}

}  // namespace
