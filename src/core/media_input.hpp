#pragma once
// An opened input as the playback thread holds it: one object per file,
// which owns its decoder or reader, closes itself when it goes, and says
// what failed. Inputs come from the sources of an input library, one source
// per kind of file, which the application makes and hands down; nothing in
// this layer knows the sources by name.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/channel_layout.hpp"
#include "core/cue_table.hpp"
#include "core/published_text.hpp"
#include "core/relaxed.hpp"
#include "core/status.hpp"
#include "core/stream_plan.hpp"

// Layout of the bytes an input delivers.
constexpr int sample_kind_s16 = 16;    // signed 16-bit little-endian
constexpr int sample_kind_s32 = 32;    // signed 32-bit PCM words
constexpr int sample_kind_float = -32; // IEEE single, full scale at +-1.0
constexpr int sample_kind_dsd = 1;     // DSD bytes interleaved by channel, earliest bit in the MSB

// The stream as the device will be given it, and the speaker of each
// channel as the source states it.
struct audio_format_t {
    int32_t sample_rate = 0;      // frames per second; for DSD bytes the DSD bit rate
    int32_t channels = 0;
    int32_t sample_kind = sample_kind_s16;  // layout of the delivered bytes
    int32_t flags = 0;            // stream_* below
    int32_t bits_per_sample = 0;  // significant bits of the source (1 for DSD), 0 not reported
    int32_t dsd_rate = 0;         // a DSD source's bit rate, however it is delivered; 0 for PCM
    channel_layout speakers;      // in delivered channel order; empty when not stated
};

// What an input knows of its stream's extent.
constexpr int32_t stream_live = 1;  // a live stream: no end known, no length, no seeking
// The length and total are the container's estimate (a bit rate, a duration
// that disagrees with the decoder by its priming and padding, or a guess from
// the file's size): a display value and a sizing hint. The stream ends only
// where read reports its end, before or after that total. Without this flag
// the total is the exact count the decoder delivers.
constexpr int32_t stream_length_estimated = 2;

// What the playback thread decided for this stream that an input must know.
struct input_request {
    stream_plan plan;  // the DSD carrier (through carrier_for) and the PCM rate DSD is converted to
    // The file follows the previous one of the same source gaplessly on the
    // open device: a converter may carry its filter history over from it.
    bool continues_stream = false;
    // Set while the thread is asked to stop: an input that can block (on the
    // network) gives up its open or read as soon as it sees it. Null: never.
    const relaxed<uint8_t>* stop = nullptr;
};

class media_input {
public:
    virtual ~media_input() = default;

    // The stream as delivered; it does not change after the open.
    virtual audio_format_t format() const = 0;
    // Up to `length` bytes of whole samples (DSD: any number of bytes) into
    // dst: the bytes given, 0 for a length of 0, -1 at the end.
    virtual int read(uint8_t* dst, int length) = 0;
    // To a frame of the stream as delivered: a PCM sample of every channel,
    // or a DSD byte of every channel. A failure says why: seek_impossible
    // when the stream is where it was, seek_failed when the attempt may
    // have moved it.
    virtual status seek(int64_t frame) = 0;
    // Seconds, and bytes read will deliver (an estimate where the format
    // flags say so).
    virtual double length_seconds() const = 0;
    virtual int64_t total_bytes() const = 0;
    virtual float bitrate_kbps() const = 0;
};

// A live stream's title read again, on whatever thread asks ("i" on the
// console's): it owns all it needs, so it outlives the input. Nothing when
// the stream has none to give now.
using title_source = std::function<std::optional<std::string>()>;

// What an open gives: the input, or why there is none, and what the file
// says of itself besides its format.
struct opened_input {
    std::unique_ptr<media_input> input;
    status failure;                       // when input is null
    std::string title;                    // the title line, from the tags
    std::optional<cue_sheet_t> cue;       // a track list the source states (DSD tracks)
    std::optional<std::string> cue_text;  // cue sheet text the file carries (a WavPack tag)
    title_source live_title;              // a live stream's; empty for others
};

// One kind of input, opening files of its kind. What it keeps between its
// inputs (a converter's history for a gapless join, the last embedded cue
// sheet taken) is its own; it serves one playback thread at a time.
class input_source {
public:
    virtual ~input_source() = default;
    virtual opened_input open(const char* path, const input_request& request) = 0;
};

// The sources of the player, chosen by the path's name (core/file_kinds.hpp):
// WavPack, DSD files and disc images, and FFmpeg for everything else.
struct input_library {
    input_source* ffmpeg = nullptr;
    input_source* wavpack = nullptr;
    input_source* dsd = nullptr;

    input_source* source_for(const char* path) const;
    // Opens the path with its source. The title line is emptied first; a
    // successful open publishes the new one, and the live title source,
    // and hands a track list the file brought to the events.
    opened_input open(const char* path, const input_request& request) const;
};

// The playing input's title line, for the file information: at most 2047
// bytes, cut at a character.
extern published_text title_line;
// "i" on a live stream: its title read again into title_line.
void refresh_input_title();
