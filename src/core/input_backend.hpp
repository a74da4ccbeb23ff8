#pragma once
// The input backends as the playback thread sees them: one table of seven
// operations, filled by whichever backend opened the current file. The
// backends themselves register here at start-up; nothing in this layer
// knows them by name.
#include <cstdint>
#include <optional>
#include <string>

#include "core/channel_layout.hpp"
#include "core/cue_table.hpp"
#include "core/published_text.hpp"
#include "core/relaxed.hpp"

// Layout of the bytes read_data delivers.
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

// What a backend knows of its stream's extent.
constexpr int32_t stream_live = 1;  // a live stream: no end known, no length, no seeking
// The length and total are the container's estimate (a bit rate, a duration
// that disagrees with the decoder by its priming and padding, or a guess from
// the file's size): a display value and a sizing hint. The stream ends only
// where read_data reports its end, before or after that total. Without this
// flag the total is the exact count the decoder delivers.
constexpr int32_t stream_length_estimated = 2;

// How DSD leaves a DSD-capable backend: converted to PCM, packed into PCM
// words (DoP) or as native DSD bytes.
enum class dsd_carrier : int32_t { pcm = 0, dop = 1, native = 2 };

// What the playback thread decided for this stream that a reader must know.
struct input_request {
    dsd_carrier carrier = dsd_carrier::pcm;
    int32_t dsd_pcm_rate = 44100;  // the PCM rate DSD is converted to
    // The file follows the previous one of the same backend gaplessly on the
    // open device: a converter may carry its filter history over from it.
    bool continues_stream = false;
    // Set while the thread is asked to stop: a backend that can block (on the
    // network) gives up its open or read as soon as it sees it. Null: never.
    const relaxed<uint8_t>* stop = nullptr;
};

// What an opened input says of itself besides its format.
struct input_description {
    std::string failure;                  // why an open failed, when the backend can say
    std::string title;                    // the title line, from the tags
    std::optional<cue_sheet_t> cue;       // a track list the source states (DSD tracks)
    std::optional<std::string> cue_text;  // cue sheet text the file carries (a WavPack tag)
};

// The seven operations of the input backend in use, in slot order.
struct input_backend_t {
    int (*get_bitrate)(int handle, int ignored, float* out);
    // To a frame of the stream as delivered: a PCM sample of every channel,
    // or a DSD byte of every channel.
    int (*seek_to)(int64_t frame);
    double (*get_length)(int handle);
    int64_t (*get_total)(int handle);
    int (*close_input)(int handle);
    int (*get_format)(int handle, audio_format_t* out);
    int (*read_data)(int handle, uint8_t* dst, int length);
};

// One backend: its operations, its opener (0 on success) and what it offers
// besides.
struct backend_entry_t {
    input_backend_t ops;
    int (*open)(const char* path, const input_request& request, input_description& out);
    // Frees whatever the backend still holds; run before every open, whichever
    // backend serves next, so a decoder never outlives its file for long.
    void (*release)() = nullptr;
    // A live stream's title read again ("i"); false when there is none.
    bool (*refresh_title)(std::string& out) = nullptr;
};

enum class backend_kind { ffmpeg, wavpack, dsd };

// Which backend a path goes to, by its name (core/file_kinds.hpp).
backend_kind backend_for_path(const char* path);

// The application registers the three backends before anything plays.
void register_backend(backend_kind kind, const backend_entry_t& entry);

extern input_backend_t input_backend;
// The current input's title, at most 2047 bytes (cut at a character).
extern published_text title_line;

// Installs the chosen backend's operations and opens the path with it;
// returns 1 on success and 0 on failure, with the reason in `failure` when
// one is given (a few words for the listener, or empty when the backend
// cannot say). A successful open publishes the title line and hands a track
// list the reader brought to the events.
int open_input(const char* path, const input_request& request = {}, std::string* failure = nullptr);

// "i" on a live stream: its title read again into title_line.
void refresh_input_title();

