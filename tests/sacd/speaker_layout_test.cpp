// The speakers DSD sources state for their channels: DSF's channel type,
// DSDIFF's channel IDs (or its loudspeaker configuration without them) and
// a disc area's loudspeaker configuration; the backend hands them on.
#include <gtest/gtest.h>

#include <string>

#include "core/media_input.hpp"
#include "core/settings.hpp"
#include "dsd_open.hpp"
#include "reader_helpers.hpp"
#include "sacd/sacd_disc.hpp"
#include "support/sacd_image_builder.hpp"
#include "support/speaker_names.hpp"

namespace {

bytes_t silence(int channels) { return bytes_t(size_t(channels) * 4704, 0x69); }

}  // namespace

TEST(DsdSpeakers, DsfChannelTypesNameTheirChannels)
{
    struct row {
        uint32_t type;
        int channels;
        const char* speakers;
    };
    // DSF 1.01: the channel types 1 to 7 and the channel order of each.
    for (const row r : {row{1, 1, "FC"}, row{2, 2, "FL FR"}, row{3, 3, "FL FR FC"}, row{4, 4, "FL FR BL BR"},
                        row{5, 4, "FL FR FC LFE"}, row{6, 5, "FL FR FC BL BR"}, row{7, 6, "FL FR FC LFE BL BR"},
                        // A type that names another channel count, or none.
                        row{7, 5, ""}, row{2, 6, ""}, row{9, 2, ""}}) {
        SCOPED_TRACE("type " + std::to_string(r.type) + ", " + std::to_string(r.channels) + " channels");
        dsf_options o;
        o.channels = r.channels;
        o.channel_type = r.type;
        opened_reader f(make_dsf_reader, make_dsf(silence(r.channels), o));
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(speaker_names(f->get_speakers()), r.speakers);
    }
}

TEST(DsdSpeakers, DsdiffChannelIdsWinOverTheLoudspeakerConfiguration)
{
    struct row {
        const char* name;
        int channels;
        std::vector<std::string> ids;
        bool no_ids;
        std::optional<uint16_t> loudspeaker;
        const char* speakers;
    };
    const row rows[] = {
        {"the writer's usual 5.1", 6, {}, false, {}, "FL FR FC LFE BL BR"},
        {"stereo IDs", 2, {}, false, {}, "FL FR"},
        {"IDs in their own order", 6, {"C   ", "LFE ", "MLFT", "MRGT", "LS  ", "RS  "}, false, uint16_t(4),
         "FC LFE FL FR BL BR"},
        {"a numbered channel", 3, {"MLFT", "MRGT", "C002"}, false, {}, "FL FR ?"},
        // Without IDs: the configuration, else the channel count's.
        {"no IDs, 5 channels", 5, {}, true, {}, "FL FR FC BL BR"},
        {"no IDs, LSCO 4", 6, {}, true, uint16_t(4), "FL FR FC LFE BL BR"},
        {"no IDs, LSCO undefined", 6, {}, true, uint16_t(65535), ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        dsdiff_options o;
        o.channels = r.channels;
        o.channel_ids = r.ids;
        o.no_channel_ids = r.no_ids;
        o.loudspeaker = r.loudspeaker;
        opened_reader f(make_dsdiff_reader, make_dsdiff(silence(r.channels), o));
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(speaker_names(f->get_speakers()), r.speakers);
    }
}

TEST(DsdSpeakers, DiscAreaSpeakersReachTheFormatInPcmMode)
{
    struct row {
        int channels, loudspeaker;
        const char* speakers;
    };
    for (const row r : {row{6, 4, "FL FR FC LFE BL BR"}, row{5, 3, "FL FR FC BL BR"}, row{6, 9, ""}}) {
        SCOPED_TRACE(r.speakers);
        sacd_image_spec spec;
        sacd_area_spec area;
        area.channels = r.channels;
        area.loudspeaker = r.loudspeaker;
        sacd_track_spec track;
        track.frames = 3;
        area.tracks = {track};
        spec.multichannel = area;
        temp_dir dir;
        write_file(dir / "d.iso", build_sacd_image(spec).bytes);
        settings.dsd_mode = 2;  // native asked: several channels go to PCM all the same
        ASSERT_EQ(open_dsd((dir / "d.iso").c_str()), 0);
        const audio_format_t f = dsd_input().format();
        EXPECT_EQ(f.sample_kind, sample_kind_s32);
        EXPECT_EQ(speaker_names(f.speakers), r.speakers);
        dsd_opened().reset();
    }
    settings.dsd_mode = 0;
}
