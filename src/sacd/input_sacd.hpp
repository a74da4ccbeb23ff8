#pragma once
// The DSD input: one DSF file, DSDIFF file or disc image area presented as
// one continuous stream of DSD bytes (for DoP or native DSD, packed by the
// playback) or of 32-bit PCM from the DSD-to-PCM engine, DST decoded first.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/media_input.hpp"
#include "dsd/dsdpcm_engine.hpp"
#include "sacd/dsd_source.hpp"
#include "sacd/sacd_media_file.hpp"
#include "sacd/sacd_reader.hpp"

// One medium, one reader, the DST and PCM routes, and the frame, staging and
// carry-over buffers that turn reader frames into DSD bytes or 32-bit PCM.
class input_sacd_t final : public media_input {
public:
    enum source_kind_e { source_none = 0, source_disc = 1, source_dsdiff = 2, source_dsf = 3 };
    static constexpr int dst_slots = 8;
    static constexpr int dst_frame_slack = 16;
    static constexpr int max_decimation = 512;
    // Frames converted per engine call at most: the engine hands each
    // channel's worker its share once for up to this many.
    static constexpr int batch_frames = 8;

    // The DST decoder and the converter's history come from `carry` and go
    // back to it for the next input.
    explicit input_sacd_t(dsd_carry& carry) : carry_(carry) {}
    input_sacd_t(const input_sacd_t&) = delete;
    input_sacd_t& operator=(const input_sacd_t&) = delete;
    // The DST workers write into this input's frame buffers until the kept
    // decoder has let go of every frame in flight; the PCM engine goes to
    // the carry, for a continuation to drain.
    ~input_sacd_t() override;

    // Opens the path; its title line and track list into `out`.
    status open(const char* path, const input_request& request, opened_input& out);

    audio_format_t format() const override;
    int read(uint8_t* dst, int length) override;
    status seek(int64_t frame) override;  // a delivered frame: PCM sample, or DSD byte, of every channel
    double length_seconds() const override { return double(length_ms_) / 1000; }
    int64_t total_bytes() const override { return total_bytes_; }
    float bitrate_kbps() const override { return float(bitrate_kbps_); }

private:
    status open_source(const char* path, const input_request& request, opened_input& out);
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
    dsd_carry& carry_;
    std::unique_ptr<dsdpcm_engine_t> engine_;
    int area_ = area_two_channel;
    stream_plan plan_;
    dsd_carrier carrier_ = dsd_carrier::pcm;  // by the carrier rule, at each set-up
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
