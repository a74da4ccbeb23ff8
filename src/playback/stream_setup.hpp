#pragma once
// The steps both memory modes take around each file: opening the input,
// choosing the device format, publishing the stream's format and length,
// and walking on through the play list.
#include <alsa/asoundlib.h>

#include <cstdint>

#include "core/device_geometry.hpp"
#include "core/input_backend.hpp"
#include "core/player_state.hpp"
#include "core/sample_format.hpp"
#include "playback/sample_packing.hpp"
#include "playback/scheduling.hpp"
#include "playback/stream_plan.hpp"

// How the routines open an input; open_input, replaceable by tests that
// drive the routines with an input of their own.
extern int (*playback_input_opener)(const char* path, const input_request& request);

struct stream_format {
    int handle = 0;
    audio_format_t format;
    sample_input input = sample_input::s32;
    sample_format device_format = sample_format::s32_le;
    bool native_dsd = false;
    int frame_bytes = 0;

    bool same_device_as(const stream_format& other) const
    {
        return format.sample_rate == other.format.sample_rate && format.channels == other.format.channels &&
               device_format == other.device_format;
    }
};

// The device format for an output width: the 32-bit member sends native DSD
// (bits_per_sample 1) in the DSD word order the device accepts, every other
// stream as S32_LE; the narrower members have one format each.
sample_format device_format_for(int width, int bits_per_sample, bool dsd_big_endian);

// Opens current_path as the plan asks and reads its format; false (after
// close_input) when either fails.
bool open_stream(const stream_plan& plan, stream_format& out);

// stream_bits, stream_rate and stream_channels from the opened stream.
void publish_stream_format(int width, const stream_format& s);

// track_length_s and its text from the backend's length.
void publish_track_length(int handle);

// What every file start shows and sets once its device is ready: the device
// announcement (once per thread start), the file information and the clock
// origin.
void begin_file_output(const device_geometry& g, int announcement_line_ends);

// Moves current_path to the next play list entry; false at the end of the
// list.
bool advance_playlist();

// A thread start's defaults for the stream fields.
void reset_stream_fields();

// The frame every playback thread runs in: stream defaults, the hardware
// parameter and status containers on this thread's stack (reused for every
// file), the core reservation, then the family's body, and last the writes
// that tell the console the thread has ended.
template <class Body>
void run_playback_thread(const stream_plan& plan, Body&& body)
{
    reset_stream_fields();
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    pin_to_cores(plan.cores);
    body(params, status);
    end_playback_thread();
}
