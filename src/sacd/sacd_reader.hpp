#pragma once
// The interface of the DSD readers (disc images, DSDIFF, DSF) and the track
// record they fill; what every reader shares of seeking.
#include <algorithm>
#include <cstdint>

#include "core/channel_layout.hpp"
#include "sacd/sacd_media.hpp"

// The most channels a DSD source may have: a player routes at most six
// (Scarlet Book 5.1), and the converter starts a worker per channel.
constexpr int max_dsd_channels = 6;

enum area_id_e { area_all = 0, area_two_channel = 1, area_multichannel = 2 };
enum frame_type_e { frame_invalid = -1, frame_dsd = 0, frame_dst = 1 };

// One track as a reader reports it; text fields are NUL-terminated.
struct track_info_t {
    int32_t sample_rate;
    int32_t channels;
    int32_t bits_per_sample;
    char codec[8];
    int32_t bitrate_kbps;
    char track_number[4];
    char title[256];
    char album[256];
    char artist[256];
    char composer[256];
    char performer[256];
    char message[256];
    char genre[32];
    char disc_number[8];
    char quality[12];
    char disc_count[4];
    char track_count[4];
    char date[8];
    double duration;
};

// A DSD source (disc image, DSDIFF or DSF file) read through a medium it does
// not own. Operations in slot order; the base answers 0/false for everything.
//
// Seeks count byte frames: one byte of every channel (eight 1-bit samples of
// each), from the start of the selected track's area or file, whatever the
// source stores (sectors, DST frames, blocks of one channel).
class sacd_reader_t {
public:
    virtual ~sacd_reader_t() = default;
    virtual bool open(sacd_media_t*, uint32_t /*mode*/) { return false; }
    virtual bool close() { return false; }
    virtual int get_track_count(int /*area*/) { return 0; }
    virtual int get_channels() { return 0; }
    virtual int get_loudspeaker_config() { return 0; }
    virtual int get_samplerate() { return 0; }
    virtual int get_framerate() { return 0; }
    virtual int64_t get_size() { return 0; }
    virtual int64_t get_offset() { return 0; }
    virtual double get_duration() { return 0.0; }
    virtual double get_track_duration(unsigned /*index*/) { return 0.0; }
    virtual void get_track_info(unsigned /*index*/, track_info_t* /*out*/) {}
    virtual void reserved14() {}
    virtual bool reserved15() { return true; }
    virtual bool is_dst() { return false; }
    virtual void set_area(int /*area*/) {}
    virtual void set_flag(int /*flag*/) {}
    virtual bool select_track(unsigned /*index*/, int /*area*/, uint32_t /*offset*/) { return false; }
    // size: capacity on entry, bytes written on success.
    virtual bool read_frame(uint8_t* /*buffer*/, uint32_t* /*size*/, int* /*frame_type*/) { return false; }
    // To byte frame `frame`, held to [0, byte_frames()] here, the one clamp
    // of every reader; false when the reader cannot seek (nothing selected,
    // a medium that fails).
    bool seek(int64_t frame) { return seek_within(std::clamp<int64_t>(frame, 0, std::max<int64_t>(byte_frames(), 0))); }
    // The byte frames a seek ranges over.
    virtual int64_t byte_frames() { return 0; }
    virtual bool reserved22() { return true; }
    // The speaker of each channel of the current area or file, in the order
    // frames carry them; by default from the loudspeaker configuration.
    virtual channel_layout get_speakers();

protected:
    // To a byte frame in [0, byte_frames()].
    virtual bool seek_within(int64_t /*frame*/) { return false; }
};

// The speakers of a loudspeaker configuration code as the readers report it
// (0 stereo, 1 quadraphonic, 2 three front and LFE, 3 five channels after
// ITU-R BS.775, 4 five channels and LFE, 5 mono, 6 three front), in the
// order the Scarlet Book and the DSF format store their channels:
// L R C LFE LS RS, surrounds on the back pair. Empty when the code is
// unknown or names another channel count.
channel_layout speakers_of_loudspeaker_config(int code, int channels);

// The most of an ID3v2 tag read into memory. A tag may declare up to 256 MiB
// and a file may claim more still (a sparse file costs nothing on disk);
// the text frames shown come first in the tags of every common tagger, ahead
// of pictures of a few MiB.
constexpr int64_t id3_tag_read_limit = int64_t(16) << 20;

// Fills title, artist, album and date of out from an ID3v2.3/2.4 tag held in
// memory (the buffer may be modified: unsynchronisation is removed in place).
// Every read stays inside the size bytes given.
void read_id3_tag(uint8_t* tag, int64_t size, track_info_t* out);
