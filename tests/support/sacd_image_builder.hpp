#pragma once
// Writes small SACD disc images in memory: master TOC (sectors 510-519 with
// album text and manufacturer sector), one or two area tables (area TOC,
// track lists 1 and 2, genre list, access list, two track text sectors) and
// the audio sectors of each area, whose packets split frames across sectors.
// Everything on the disc is big-endian.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct sacd_track_spec {
    int frames = 75;  // audio frames of 1/75 s
    std::vector<std::pair<int, std::string>> texts;  // (item type, text), in order
    uint8_t genre_table = 0;
    uint8_t genre_index = 0;
    // Times written to track list 2 instead of the real ones, in 1/75 s.
    int start_time_override = -1;
    int duration_override = -1;
};

struct sacd_area_spec {
    int channels = 2;
    int loudspeaker = 0;
    std::string signature;  // empty: "TWOCHTOC" for 2 channels, else "MULCHTOC"
    bool dst = false;       // frame format 0 and the DST bit in every audio sector
    int lead_in_frames = 0; // frames before the first track's start
    std::vector<sacd_track_spec> tracks;
    // Frame payloads in stream order (lead-in first); when empty, plain DSD
    // frames of channels x 4704 bytes with distinct contents are made.
    std::vector<std::vector<uint8_t>> frames;
    int orphan_bytes = 0;      // audio bytes without a frame start before the first frame
    int non_audio_every = 0;   // every Nth audio sector also carries a non-audio packet
    std::set<int> filler_sectors;  // audio sectors (from the area's first) holding only non-audio data
    int max_packet = 2047;     // largest payload per packet
    bool genre_list = true;
    bool access_list = true;
};

struct sacd_image_spec {
    int sector_size = 2048;  // or 2064
    std::optional<sacd_area_spec> two_channel;   // area named by the master TOC's first pointer
    std::optional<sacd_area_spec> multichannel;  // area named by its second pointer
    std::string album_title = "Album";
    std::string album_artist = "Artist";
    uint16_t set_size = 1;
    uint16_t sequence = 1;
    uint16_t year = 0;
};

struct sacd_built_area {
    uint32_t toc_sector = 0;
    uint32_t toc_length = 0;
    uint32_t text_sector = 0;   // first track text sector
    uint32_t list1_sector = 0;
    uint32_t list2_sector = 0;
    uint32_t track_area_start = 0;
    uint32_t track_area_end = 0;
    std::vector<std::vector<uint8_t>> frames;  // as stored, lead-in first
    std::vector<uint32_t> frame_first_sector;  // sector in which each frame starts
    std::vector<uint32_t> frame_last_sector;   // sector holding its last byte
    std::vector<int> track_first_frame;
    std::vector<uint32_t> track_start_sector;
};

struct sacd_image {
    std::vector<uint8_t> bytes;
    int sector_size = 2048;
    std::optional<sacd_built_area> two_channel, multichannel;

    // The 2048 data bytes of a logical sector, for tests that damage an image.
    uint8_t* sector(uint32_t n);
};

sacd_image build_sacd_image(const sacd_image_spec& spec);

// The plain DSD frame the builder makes for frame index i of an area of the
// given channel count (seed tells the two areas apart).
std::vector<uint8_t> sacd_plain_frame(int channels, int index, int seed);

// Big-endian stores, for tests that damage tables.
void sacd_put16(uint8_t* p, unsigned v);
void sacd_put32(uint8_t* p, uint32_t v);
