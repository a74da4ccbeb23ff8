#pragma once
// Small DSD test fixtures made at test time: a sigma-delta modulator, DSF and
// DSDIFF file writers and an ID3v2.3/2.4 tag builder.
//
// DSD bytes everywhere in this API are in the "common layout": interleaved by
// channel (byte n of channel 0, byte n of channel 1, ..., byte n+1 of channel
// 0, ...), each byte holding 8 consecutive samples of one channel with the
// earliest sample in the most significant bit. This is the layout of a
// DSDIFF "DSD " chunk and the layout the readers deliver.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/files.hpp"

// ---------------------------------------------------------------- modulator

// A tone modulated to DSD by a second-order sigma-delta loop, in the common
// layout: channels x bytes_per_channel bytes. Channel c carries a sine of
// freq_hz x (c + 1) so that channels are told apart; amplitude is relative to
// full scale (keep it at or below 0.5 for a stable loop). Deterministic.
bytes_t sdm_tone(int channels, int sample_rate, int64_t bytes_per_channel, double freq_hz = 1000.0,
                 double amplitude = 0.5);

// Bytes per channel of `seconds` of DSD at sample_rate (sample_rate / 8 per second).
int64_t dsd_bytes_per_channel(int sample_rate, double seconds);

// Each byte with its 8 bits in reverse order (MSB-first <-> LSB-first).
uint8_t reverse_bits(uint8_t b);

// Splits common-layout bytes into one vector per channel.
std::vector<bytes_t> deinterleave_dsd(const bytes_t& dsd, int channels);

// ---------------------------------------------------------------- ID3

struct id3_frame {
    std::string id;     // four characters, e.g. "TIT2"
    bytes_t body;       // frame body as stored (before any unsynchronisation)
    uint8_t flags0 = 0; // frame flag byte 8 (status)
    uint8_t flags1 = 0; // frame flag byte 9 (format); v4 bit 1 makes the builder unsynchronise the body
};

// A text frame body: encoding byte then the text.
//   encoding 0: `text` is stored as given (raw bytes, e.g. Windows-1251);
//   encoding 1: UTF-16 with a byte-order mark; `big_endian` picks 0xFE 0xFF, else 0xFF 0xFE;
//   encoding 2: UTF-16 big-endian, no mark;
//   encoding 3: UTF-8 as given.
// For 1 and 2, `text` is UTF-8 and is converted (surrogate pairs included).
// With `bom` false an encoding-1 text is written big-endian without a mark.
id3_frame id3_text(const std::string& id, const std::string& text, int encoding = 3,
                   bool big_endian = false, bool bom = true);

struct id3_options {
    int version = 3;                 // major version: 3 or 4
    // Header flag bit 7. Version 3: the body after the header is unsynchronised
    // as a whole, frame sizes counting the bytes before. Version 4: every frame
    // body is, its size counting the stored bytes (frame flags left as given).
    bool unsynchronise = false;
    bool extended_header = false;    // header flag bit 6
    uint32_t ext_padding_size = 0;   // v3 extended header: declared padding size
    size_t padding = 0;              // zero bytes after the frames
    // When set, written into the header's size field instead of the true size
    // (damaged tags); the value is written as 7-bit groups.
    std::optional<uint32_t> declared_size;
};

// A complete tag: 10-byte header, optional extended header, frames, padding.
bytes_t make_id3(const std::vector<id3_frame>& frames, const id3_options& options = {});

// The common four: TIT2, TPE1, TALB and the date (TYER for v3, TDRC for v4),
// UTF-8 for v4 and encoding 0 (ASCII text) for v3; empty strings are left out.
bytes_t make_id3_simple(int version, const std::string& title, const std::string& artist,
                        const std::string& album, const std::string& date);

// Unsynchronisation as ID3v2 defines it: 0x00 inserted after every 0xFF that
// is followed by 0x00 or a byte >= 0xE0, or that ends the data.
bytes_t id3_unsynchronise(const bytes_t& data);

// ---------------------------------------------------------------- DSF

struct dsf_options {
    int channels = 2;
    int sample_rate = 2822400;
    int bits_per_sample = 8;   // 8: stored MSB first; 1: stored LSB first (bits reversed)
    uint32_t block_size = 4096;
    uint32_t channel_type = 0; // 0: derived from channels (1->1, 2->2, 3->3, 4->4, 5->6, 6->7)
    bytes_t id3;               // appended after the data chunk; metadata offset points at it
    // Overrides for damaged files.
    std::optional<uint64_t> sample_count;   // default: bytes per channel x 8
    uint64_t dsd_chunk_size = 28;
    uint32_t format_id = 0;
    uint64_t fmt_chunk_size = 52;            // padded out to this when 52..4096, else 52 bytes written
    std::optional<uint64_t> total_size;     // default: the true file size
    std::optional<uint64_t> metadata_offset;
};

// A DSF file from common-layout DSD bytes. The last block group is padded
// with zeros; the data chunk size covers the padding.
bytes_t make_dsf(const bytes_t& dsd, const dsf_options& options = {});

// Where things landed in the last file: offsets a test may want to poke at.
struct dsf_layout {
    uint64_t data_offset;     // first sample byte
    uint64_t data_bytes;      // block groups including padding
    uint64_t metadata_offset; // 0 without tag
};
dsf_layout dsf_layout_of(const bytes_t& dsd, const dsf_options& options = {});

// ---------------------------------------------------------------- DSDIFF

struct dsdiff_marker {
    uint16_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint32_t samples = 0;
    int32_t offset = 0;
    uint16_t type = 0;     // 0 track start, 1 track stop, 2 program start, ...
    uint16_t channel = 0;
    uint16_t flags = 0;
    std::string text;
};
// A track-start marker at a time given in seconds (whole seconds plus samples).
dsdiff_marker dsdiff_track_start(double seconds, int sample_rate);

struct dsdiff_options {
    int channels = 2;
    int sample_rate = 2822400;
    std::optional<uint16_t> loudspeaker;  // writes an "LSCO" chunk
    // The "CHNL" chunk's channel IDs, four characters each; empty: SLFT SRGT
    // for two channels, else MLFT MRGT C LFE LS RS then C000.
    std::vector<std::string> channel_ids;
    bool no_channel_ids = false;          // "CHNL" with the count alone
    bytes_t prop_id3;                     // "ID3 " chunk inside PROP
    std::vector<bytes_t> id3_tags;        // top-level "ID3 " chunks, in order, after the sound
    std::vector<dsdiff_marker> markers;   // one "DIIN" with these "MARK"s
    bool diin_before_sound = false;       // default: DIIN after the sound chunk

    // DST: when dst_frames is not empty a "DST " chunk is written instead of
    // "DSD ", one "DSTF" per already-encoded frame (odd sizes padded).
    std::vector<bytes_t> dst_frames;
    uint16_t frame_rate = 75;
    bool dstc = false;                    // a "DSTC" (CRC of the frame) after each "DSTF"
    bool dsti = false;                    // a top-level "DSTI" index after the "DST " chunk
    // Added to every index offset (which points at a frame's "DSTF" body):
    // -12 points at the chunk IDs instead, other values nowhere useful.
    int64_t dsti_shift = 0;
    uint64_t frte_size = 6;               // damaged files: any other value
    std::optional<uint32_t> frame_count;  // default: the number of frames given
};

// `tracks` track-start markers `spacing` samples apart from the start, and
// for each an ID3 chunk whose title is "Track <k>" (k from 0).
void add_tagged_tracks(dsdiff_options& options, int tracks, uint32_t spacing);

// A DSDIFF file. `dsd` is the plain sound data (ignored for DST files).
bytes_t make_dsdiff(const bytes_t& dsd, const dsdiff_options& options = {});

// File offsets of each "DSTF" chunk header of the file make_dsdiff builds.
std::vector<uint64_t> dsdiff_dstf_offsets(const bytes_t& file);

// Big-endian chunk helpers, for building odd files by hand.
void put_be(bytes_t& out, uint64_t value, int bytes);
void put_le(bytes_t& out, uint64_t value, int bytes);
void put_id(bytes_t& out, const char* id4);
// id + 64-bit big-endian size + body + pad byte for odd sizes.
void put_iff_chunk(bytes_t& out, const char* id4, const bytes_t& body);
