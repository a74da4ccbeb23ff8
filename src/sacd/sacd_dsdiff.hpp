#pragma once
// The DSDIFF reader.
#include <vector>

#include "sacd/sacd_reader.hpp"

// DSDIFF files (Philips "Direct Stream Digital Interchange File Format" 1.5):
// plain DSD or DST-coded sound, tracks from edited-master markers, per-track
// ID3 chunks.
class sacd_dsdiff_t : public sacd_reader_t {
public:
    bool open(sacd_media_t* media, uint32_t mode) override;
    bool close() override;
    int get_track_count(int area) override;
    int get_channels() override { return channels_; }
    int get_loudspeaker_config() override { return loudspeaker_; }
    int get_samplerate() override { return int(samplerate_); }
    int get_framerate() override { return frame_rate_; }
    int64_t get_size() override { return data_size_; }
    int64_t get_offset() override;
    double get_duration() override;
    double get_track_duration(unsigned index) override;
    void get_track_info(unsigned index, track_info_t* out) override;
    bool is_dst() override { return is_dst_; }
    channel_layout get_speakers() override;
    bool select_track(unsigned index, int area, uint32_t offset) override;
    bool read_frame(uint8_t* buffer, uint32_t* size, int* frame_type) override;
    int64_t byte_frames() override;

protected:
    bool seek_within(int64_t frame) override;

private:
    struct track_time {
        double start;
        double stop;
    };
    // An ID3 chunk's body, read when its track is described. Entry k
    // belongs to track k.
    struct tag_entry {
        int64_t offset;
        int64_t size;
    };
    struct chunk_header {
        char id[4];
        uint64_t size;
        int64_t body;  // file offset of the body
    };

    bool read_header(chunk_header& h);
    bool read_be(uint64_t& value, int bytes);
    static tag_entry tag_in(const chunk_header& h, int64_t end);
    bool read_prop(const chunk_header& h, int64_t end);
    void read_channel_ids(uint64_t room);
    bool read_dsd(const chunk_header& h, int64_t end);
    bool read_dst(const chunk_header& h, int64_t end);
    bool read_diin(const chunk_header& h, int64_t end, uint32_t mode);
    void apply_marker(const uint8_t* mark, uint32_t mode);
    void tidy_tracks();
    void skip_to(int64_t offset);
    int64_t next_frame_candidate(int64_t from, int64_t data_end);
    int64_t dst_index_lookup(int64_t frame);
    int64_t dst_frame_start(int64_t frame);
    int64_t position_of(double seconds);
    double sound_seconds() const;

    sacd_media_t* media_ = nullptr;
    uint32_t version_ = 0;
    uint32_t samplerate_ = 0;
    uint16_t channels_ = 0;
    int loudspeaker_ = 0;
    channel_layout named_;  // from the channel IDs of "CHNL"; empty without them
    bool is_dst_ = false;
    int64_t form_end_ = 0;
    int64_t dsti_offset_ = 0;
    int64_t dsti_size_ = 0;
    int64_t data_offset_ = 0;
    int64_t data_size_ = 0;
    uint16_t frame_rate_ = 75;
    int64_t frame_size_ = 0;
    uint32_t frame_count_ = 0;
    // DSTF header offsets found by walking the sound data, from its first
    // frame on, and where the walk stopped.
    std::vector<int64_t> dst_frames_;
    int64_t dst_walk_end_ = 0;
    std::vector<track_time> tracks_;
    std::vector<tag_entry> tags_;
    tag_entry prop_tag_{0, 0};
    std::vector<uint8_t> tag_;  // the tag being read
    bool track_marks_seen_ = false;
    unsigned selected_ = 0;
    int64_t track_start_ = 0;
    int64_t track_size_ = 0;
};
