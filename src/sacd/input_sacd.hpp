#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/input_backend.hpp"
#include "dsd/dsdpcm_engine.hpp"
#include "dsd/dst_parallel_decoder.hpp"
#include "sacd/sacd_media_file.hpp"
#include "sacd/sacd_reader.hpp"

// The DSD input backend's state: one medium, one reader, the DST and PCM
// routes, and the frame, staging and carry-over buffers that turn reader
// frames into DSD bytes (for DoP or native DSD, packed by the playback) or
// 32-bit PCM.
class input_sacd_t {
public:
    enum source_kind_e { source_none = 0, source_disc = 1, source_dsdiff = 2, source_dsf = 3 };
    static constexpr int dst_slots = 8;
    static constexpr int fastest_passthrough_rate = 22579200;
    static constexpr int dst_frame_slack = 16;
    static constexpr int max_decimation = 512;
    // Frames converted per engine call at most: the engine hands each
    // channel's worker its share once for up to this many.
    static constexpr int batch_frames = 8;

    input_sacd_t() = default;
    input_sacd_t(const input_sacd_t&) = delete;
    input_sacd_t& operator=(const input_sacd_t&) = delete;
    // The DST workers write into the frame buffers until the decoder is
    // closed, so the decoder goes first, whatever the member order.
    ~input_sacd_t() { dst_.reset(); }

    int open(const char* path, const input_request& request, input_description& out);  // 0, or -1
    int read_data(uint8_t* dst, int length);
    void get_format(audio_format_t* out) const;
    int64_t total_bytes() const { return total_bytes_; }
    double length_seconds() const { return double(length_ms_ / 1000); }
    int seek_to(int64_t frame);  // a delivered frame: PCM sample, or DSD byte, of every channel
    int bitrate_kbps() const { return bitrate_kbps_; }
    bool is_open() const { return reader_ != nullptr; }
    int mode() const { return mode_; }

private:
    void release();
    bool set_up_stream();
    void describe(unsigned track, track_info_t& info);
    std::string compose_title(const track_info_t& first, bool single);
    double fill_cue_table(int tracks, const track_info_t& first, cue_sheet_t& sheet);
    void set_totals(double seconds);
    int read_output(uint8_t* dst, int length);
    int take_carry(uint8_t* dst, int length);
    bool next_frame(uint8_t* plain, const uint8_t*& frame, int& bytes);
    int gather(int frames);
    int convert_batch(int bytes, int32_t* pcm);
    void keep_tail(bool continues);
    void add_tail(int32_t* pcm, int count);

    source_kind_e source_kind_ = source_none;
    std::unique_ptr<sacd_media_file_t> media_;
    std::unique_ptr<sacd_reader_t> reader_;  // after media_: destroyed first
    // The decoder stops its workers in close() before it is deleted.
    struct dst_closer {
        void operator()(dst_parallel_decoder_t* d) const {
            d->close();
            delete d;
        }
    };
    std::unique_ptr<dst_parallel_decoder_t, dst_closer> dst_;
    std::unique_ptr<dsdpcm_engine_t> engine_;
    int area_ = area_two_channel;
    int mode_ = 0;
    int requested_pcm_rate_ = 44100;
    int dsd_rate_ = 0;
    int frame_rate_ = 0;
    int channels_ = 0;
    int frame_bytes_all_ = 0;
    int read_stride_ = 0;  // bytes per read buffer: a frame, plus room for an uncoded DST frame
    bool coded_source_ = false;  // the reader may hand out DST frames
    std::vector<uint8_t> decoded_;  // dst_slots frames
    std::vector<uint8_t> read_;     // dst_slots frames
    int output_rate_ = 0;
    int pcm_per_frame_ = 0;
    std::vector<int32_t> words_;    // one frame of PCM, for a caller with less room than that
    std::vector<uint8_t> batch_;    // batch_frames frames of plain DSD, the engine's input
    bool passthrough_ = false;
    bool end_of_stream_ = false;
    std::vector<uint8_t> saved_frame_;  // grows to the largest frame met; kept across opens
    int saved_length_ = 0;
    int saved_channels_ = 0;   // the shape of the stream the saved frame came from
    int saved_dsd_rate_ = 0;
    int saved_pcm_rate_ = 0;
    bool first_frame_done_ = false;
    // The previous stream's drained filters, for a continuation at another DSD rate.
    std::vector<int32_t> tail_;
    int tail_count_ = 0;
    int tail_channels_ = 0;
    int tail_dsd_rate_ = 0;
    int tail_pcm_rate_ = 0;
    std::vector<uint8_t> staging_;  // one frame of DSD bytes, for a caller with less room than that
    int carry_count_ = 0;
    int carry_offset_ = 0;
    int format_rate_ = 0;
    int format_channels_ = 0;
    channel_layout speakers_;  // as the reader states them; PCM from DSD keeps the channel order
    int64_t total_bytes_ = 0;
    int32_t length_ms_ = 0;
    int32_t bitrate_kbps_ = 0;
    double total_seconds_ = 0;
};

extern input_sacd_t sacd_input;
