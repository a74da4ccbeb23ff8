#pragma once
// The DSF reader.
#include <vector>

#include "sacd/sacd_reader.hpp"

// DSF files (Sony "DSF File Format Specification" 1.01): one track of plain
// DSD stored in per-channel blocks, delivered byte-interleaved MSB first.
class sacd_dsf_t : public sacd_reader_t {
public:
    sacd_dsf_t();

    bool open(sacd_media_t* media, uint32_t mode) override;
    bool close() override { return true; }
    int get_track_count(int area) override;
    int get_channels() override { return channels_; }
    int get_loudspeaker_config() override { return loudspeaker_; }
    int get_samplerate() override { return samplerate_; }
    int get_framerate() override { return 75; }
    int64_t get_size() override;
    int64_t get_offset() override;
    double get_duration() override;
    double get_track_duration(unsigned index) override { return index == 0 ? get_duration() : 0.0; }
    void get_track_info(unsigned index, track_info_t* out) override;
    bool select_track(unsigned index, int area, uint32_t offset) override;
    bool read_frame(uint8_t* buffer, uint32_t* size, int* frame_type) override;
    int64_t byte_frames() override { return int64_t(sample_count_ / 8); }

protected:
    bool seek_within(int64_t frame) override;

private:
    bool refill();

    sacd_media_t* media_ = nullptr;
    uint32_t version_ = 0;
    int samplerate_ = 0;
    int channels_ = 0;
    int loudspeaker_ = 0;
    uint64_t file_size_ = 0;
    uint64_t metadata_offset_ = 0;
    std::vector<uint8_t> block_;
    uint32_t block_size_ = 0;
    uint32_t block_pos_ = 0;   // byte index within each channel's block
    uint32_t block_count_ = 0; // audio bytes held in block_ (all channels)
    uint64_t sample_count_ = 0;
    int64_t data_start_ = 0;
    int64_t data_end_ = 0;
    bool reverse_bits_ = false;
    std::vector<uint8_t> tag_;
    uint8_t reverse_[256];
};
