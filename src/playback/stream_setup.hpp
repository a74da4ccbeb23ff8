#pragma once
// The steps both memory modes take around each file: opening the input,
// choosing the device format, publishing the stream's format and length,
// and walking on through the play list.
#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>

#include "core/device_geometry.hpp"
#include "core/input_backend.hpp"
#include "core/player_state.hpp"
#include "core/sample_format.hpp"
#include "playback/alsa_device.hpp"
#include "playback/export_stage.hpp"
#include "playback/output_loop.hpp"
#include "playback/sample_packing.hpp"
#include "playback/scheduling.hpp"
#include "playback/stream_plan.hpp"

// How the routines open an input; open_input, replaceable by tests that
// drive the routines with an input of their own.
extern int (*playback_input_opener)(const char* path, const input_request& request, std::string* failure);

// An opened input and what the device is asked for it.
struct stream_format {
    int handle = 0;
    std::string failure;           // why the open failed, when the backend said
    audio_format_t format;
    sample_input input = sample_input::s32;
    export_layout layout;          // how its samples become device frames
    sample_format device_format = sample_format::s32_le;
    int device_rate = 0;           // device frames per second
    int frame_bytes = 0;           // bytes per device frame
    int input_frame_bytes = 0;     // input bytes per device frame

    bool same_device_as(const stream_format& other) const
    {
        return device_rate == other.device_rate && format.channels == other.format.channels &&
               device_format == other.device_format;
    }
};

// How a stream goes to the device under a plan: PCM in the plan's width;
// DSD bytes as DoP in that width's PCM words (rate / 16) or as native DSD
// words in the device's order (rate / 32). False for a stream the plan
// cannot carry (DSD with the PCM carrier, too many DSD channels).
bool describe_stream(const stream_plan& plan, stream_format& s);

// Opens current_path as the plan asks (`continues`: gaplessly after the
// previous file on the open device) and reads its format; false (after
// close_input) when either fails.
bool open_stream(const stream_plan& plan, bool continues, stream_format& out);

// stream_bits, stream_rate, stream_channels and the rest of the stream's
// description from the opened stream, and playing_file.
void publish_stream_format(int width, const stream_format& s);

// track_length_s and track_length_ms from a length in seconds
// (the backend's at open; Full Memory's exact one once loaded).
void publish_track_length(double seconds);

// What every file start shows and sets once its device is ready: the device
// as installed (for the status word), the device announcement (once per
// thread start), the file information and the clock origin.
void begin_file_output(const output_device& d, const stream_format& s, int announcement_line_ends);

// What became of a file.
enum class file_outcome {
    finished,     // played to its end
    stopped,      // a stop request
    skipped,      // passed over with its reason: the list goes on
    device_gone,  // no file can play now: the thread ends
};

// The length of `bytes` of the stream as Full Memory stores it.
double stored_seconds(const stream_format& s, int64_t bytes);

// A file whose open failed, passed over with the backend's reason.
file_outcome skip_unopenable_file(const stream_format& s);
// A file with no memory for it (Full Memory's block, a staging buffer).
file_outcome skip_file_without_memory();
// After a failed device set-up: the stream refused is passed over; a device
// that cannot be opened or refuses the set-up itself ends the thread.
file_outcome report_setup_failure(const device_setup& setup, const stream_format& s);
// A DSD stream that the device refused as DoP or native DSD (a DAC without
// the DoP rate, or without DSD at that rate) goes to it converted to PCM
// instead, as when the device has no PCM word wide enough for DoP: true
// with the input closed, the notice given and `pcm` the plan to open the
// file again with; false for any other failure, the input left open.
bool falls_back_to_pcm(const stream_plan& plan, const device_setup& setup, const stream_format& s,
                       stream_plan& pcm);
// The loop's end as the file's outcome; a lost device is reported.
file_outcome outcome_of(const loop_result& r);

// Moves current_path to the next play list entry; false at the end of the
// list.
bool advance_playlist();

// After each file: whether the thread goes on with the next entry (which
// advance_playlist has then made current), reporting the end of the thread
// when it does not.
bool continue_with_next(file_outcome outcome);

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
