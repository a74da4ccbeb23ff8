#pragma once
// The SACD disc image reader and the records of its tables.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sacd/sacd_reader.hpp"

// Names of the general genre table of a disc's genre list, by index.
inline constexpr int sacd_genre_count = 30;
extern const char* const sacd_genre_names[sacd_genre_count];

// One track of an area as parsed from its table.
struct sacd_track_record {
    uint32_t start_sector = 0;   // "SACDTRL1"
    uint32_t length_sectors = 0;
    double start_s = 0;          // "SACDTRL2"
    double duration_s = 0;
    std::array<std::string, 14> texts;  // types 1..7, 0x81..0x87
    uint8_t genre_table = 0;     // "SACD_IGL"
    uint8_t genre_index = 0;
};

struct sacd_area_record {
    int channels = 0;
    int loudspeaker = 0;
    bool dst = false;
    uint32_t track_area_start = 0;
    uint32_t track_area_end = 0;
    std::vector<sacd_track_record> tracks;
};

// Reader of Super Audio CD disc images (2048-byte logical sectors, stored
// plainly or as 2064-byte raw sectors). Every table is parsed once at open
// into host-order records; nothing later indexes the raw sectors again, so
// every bound is checked in one place (the parsers).
class sacd_disc_t : public sacd_reader_t {
public:
    static constexpr int logical_sector = 2048;
    static constexpr int raw_sector = 2064;
    static constexpr int raw_data_offset = 12;
    static constexpr uint32_t master_toc_sector = 510;
    static constexpr int master_toc_sectors = 10;
    static constexpr int max_tracks = 255;

    ~sacd_disc_t() override;

    bool open(sacd_media_t* media, uint32_t mode) override;
    bool close() override;
    int get_track_count(int area) override;
    int get_channels() override;
    int get_loudspeaker_config() override;
    int get_samplerate() override { return 2822400; }
    int get_framerate() override { return 75; }
    int64_t get_size() override;
    int64_t get_offset() override;
    double get_duration() override;
    double get_track_duration(unsigned index) override;
    void get_track_info(unsigned index, track_info_t* out) override;
    bool is_dst() override { return current_dst_; }
    void set_area(int area) override;
    void set_flag(int flag) override { flag_ = flag; }
    bool select_track(unsigned index, int area, uint32_t offset) override;
    bool read_frame(uint8_t* buffer, uint32_t* size, int* frame_type) override;
    // The selected area's: its tracks' spans, lead-in included.
    int64_t byte_frames() override;

    int sector_size() const { return sector_size_; }

    // Index of the text slot for a track text type, -1 for types not kept.
    static int text_slot(int type);

protected:
    bool seek_within(int64_t frame) override;

private:
    // Audio sector in hand and the frame being collected (see
    // sacd_audio_sectors.cpp).
    struct assembly_state {
        uint8_t header = 0;
        int packet_count = 0;
        std::array<uint16_t, 7> packets{};
        int next_packet = 0;
        int payload_pos = 0;
        bool frame_started = false;
        bool frame_dst = false;
        uint32_t collected = 0;
    };

    bool read_sectors(uint32_t first, uint32_t count, std::vector<uint8_t>& out);
    bool read_master_toc();
    static bool parse_area(const std::vector<uint8_t>& table, sacd_area_record& area);
    const sacd_area_record* area(int id) const;
    const sacd_area_record* current_area() const { return area(current_area_); }

    // Audio side.
    void reset_assembly();
    bool load_next_sector();
    bool take_packets(uint8_t* buffer, uint32_t capacity, int& errors);
    int data_offset() const { return sector_size_ == raw_sector ? raw_data_offset : 0; }
    static double track_span_seconds(const sacd_area_record& a, unsigned index);
    static uint64_t track_first_sector(const sacd_area_record& a, unsigned index);
    static uint64_t track_sector_count(const sacd_area_record& a, unsigned index);
    static uint64_t area_end_sector(const sacd_area_record& a);

    sacd_media_t* media_ = nullptr;
    int sector_size_ = 0;
    int flag_ = 0;

    uint16_t album_set_size_ = 0;
    uint16_t album_sequence_ = 0;
    uint16_t disc_year_ = 0;
    std::array<std::string, 16> album_texts_;

    std::array<sacd_area_record, 2> areas_;
    int two_channel_index_ = -1;
    int multichannel_index_ = -1;
    int area_count_ = 0;
    int current_area_ = area_all;
    bool current_dst_ = false;

    // Track selection.
    bool selected_ = false;
    unsigned selected_track_ = 0;
    // Sector numbers are kept in 64 bits so that offsets added to them
    // cannot wrap.
    uint64_t track_start_ = 0;
    uint64_t track_length_ = 0;
    uint64_t end_sector_ = 0;
    uint64_t current_sector_ = 0;
    std::vector<uint8_t> sector_;
    assembly_state asm_;
};
