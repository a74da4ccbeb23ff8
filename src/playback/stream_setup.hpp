#pragma once
// The steps both memory modes take around each file: opening the input,
// choosing the device format, publishing the stream's format and length,
// and walking on through the play list.
#include <alsa/asoundlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/device_geometry.hpp"
#include "core/media_input.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "core/sample_format.hpp"
#include "playback/alsa_device.hpp"
#include "playback/export_stage.hpp"
#include "playback/output_loop.hpp"
#include "playback/playback_session.hpp"
#include "playback/sample_packing.hpp"
#include "playback/scheduling.hpp"
#include "core/stream_plan.hpp"

// An opened input and what the device is asked for it.
struct stream_format {
    media_input* media = nullptr;  // the open input, owned by whoever opened it (open_stream's result)
    status failure;                // why the open failed
    audio_format_t format;
    sample_input input = sample_input::s32;
    export_layout layout;          // how its samples become device frames
    sample_format device_format = sample_format::s32_le;
    int device_rate = 0;           // device frames per second
    int frame_bytes = 0;           // bytes per device frame
    int input_frame_bytes = 0;     // input bytes per device frame
    std::string title;             // the title line its source found, shown once it is heard

    bool same_device_as(const stream_format& other) const
    {
        return device_rate == other.device_rate && format.channels == other.format.channels &&
               device_format == other.device_format;
    }
};

// How a stream goes to the device under a plan: PCM in the plan's PCM
// format; DSD bytes as DoP in that format's words (rate / 16) or as native
// DSD in the plan's native format (rate / 8 per byte of its samples). False
// for a stream the plan cannot carry (DSD bytes where the carrier rule says
// PCM, too many DSD channels).
bool describe_stream(const stream_plan& plan, stream_format& s);

// Opens the queue's current path with its source as the plan asks
// (`continues`: gaplessly after the previous file on the open device; a stop
// request interrupts an open that waits) and describes it for the device;
// the input, or null (and out.failure) when either fails.
std::unique_ptr<media_input> open_stream(const stream_plan& plan, const input_library& inputs,
                                         const playback_session& session, bool continues, stream_format& out);

// stream_bits, stream_rate, stream_channels and the rest of the stream's
// description from the opened stream, and playing_file (`path`).
void publish_stream_format(const stream_plan& plan, const stream_format& s, const char* path);

// track_length_s and track_length_ms from a length in seconds
// (the backend's at open; Full Memory's exact one once loaded).
void publish_track_length(double seconds);

// The frames of `settle_ms` at the stream's device rate, rounded to the
// nearest whole frame; for DoP to whole marker pairs, so that the markers
// run on into the music without a break.
snd_pcm_uframes_t settle_frames(int settle_ms, const stream_format& s);

// Whether the samples of the stream reach the device unchanged, as the
// status word tells it (bit_perfect.hpp).
std::string bit_perfect_text(const stream_plan& plan, const output_device& d, const stream_format& s);

// The device as set up for the stream, for the status word from then on
// (a Full Memory load comes before the file's output begins): as installed,
// and its bit-perfect verdict. The underrun count starts again.
void publish_device(const stream_plan& plan, const output_device& d, const stream_format& s);

// What every file start shows and sets once its device is ready: the device
// published as above and the device announcement (once per thread start).
void begin_file_output(const stream_plan& plan, const output_device& d, const stream_format& s,
                       int announcement_line_ends);

// A file as the listener is told of it once its first frame reaches the
// ear: its description, its length, its place in the play list and its
// information. Made when its output begins; heard_files announces it.
struct file_announcement {
    const playback_session* session = nullptr;
    stream_plan plan;
    stream_format stream;
    std::string path;  // the play list entry, shown as the file playing
    double length_s = 0;
    int32_t index = 0;  // in the queue
    bool pending = true;
    // Its first frame, counted in frames of the file being sent (see
    // heard_files): 0 for that file, negative for those before it.
    int64_t start = 0;
    // For a file that follows on the open device (a gapless join): its
    // bit-perfect verdict, which the status word tells once it is heard,
    // when the underrun count starts again. Until then both stay the file
    // heard's. Empty where the device was set up for the file.
    std::string joined_verdict;

    // Publishes the file as the one heard, `at` into it.
    void announce(position_t at);

    // The file's length for a seek in it: its own while it is not yet heard
    // (a seek pending at its start), then the one published (which a Full
    // Memory load makes exact).
    int64_t length_ms() const;
};

file_announcement announcement_for(const playback_session& session, const stream_plan& plan, const stream_format& s,
                                   double length_s);

// What became of a file.
enum class file_outcome {
    finished,     // played to its end
    stopped,      // a stop request
    skipped,      // passed over with its reason: the list goes on
    device_gone,  // no file can play now: the thread ends
};

// The length of `bytes` of the stream as Full Memory stores it.
double stored_seconds(const stream_format& s, int64_t bytes);

// A file whose open failed, passed over with its source's reason.
file_outcome skip_unopenable_file(const playback_session& session, const stream_format& s);
// A file with no memory for it (Full Memory's block, a staging buffer).
file_outcome skip_file_without_memory(const playback_session& session);
// After a failed device set-up: the stream refused is passed over; a device
// that cannot be opened or refuses the set-up itself ends the thread.
file_outcome report_setup_failure(const playback_session& session, const status& setup);
// A DSD stream that the device refused as DoP or native DSD (a DAC without
// the DoP rate, or without DSD at that rate) goes to it converted to PCM
// instead, as when the device has no PCM word wide enough for DoP: true
// with the notice given and `pcm` the plan to open the file again with (the
// caller closes the input first); false for any other failure.
bool falls_back_to_pcm(const stream_plan& plan, const status& setup, const stream_format& s, stream_plan& pcm);
// The loop's end as the file's outcome; a lost device is reported.
file_outcome outcome_of(const playback_session& session, const loop_result& r);

// Closes the device after a file by its outcome: a stop drops what it
// holds, a lost device is let go, anything else is played out (`progress`
// told meanwhile what the device still holds) unless a stop cuts that short,
// which makes the outcome the stop.
file_outcome close_after(const playback_session& session, pcm_device& device, file_outcome outcome,
                         const play_out_progress& progress = {});

// After each file: whether the thread goes on with the next entry of the
// queue (which is then current).
bool next_entry(const playback_session& session, file_outcome outcome);

// After a file the device played to its end: whether a seek typed while it
// played the last frames (what a take-back keeps playing, left to the
// drain) is pending. It is for that file, which is played again from
// there, rather than taken in the next one.
bool seek_left_for_heard_file(const playback_session& session, file_outcome outcome);

// The end of the thread's run by the last outcome, once the device has
// played out: the console takes words again (a stop says nothing).
void report_end(file_outcome outcome);

// next_entry, reporting the end when there is none.
bool continue_with_next(const playback_session& session, file_outcome outcome);

// A thread start's defaults for the stream fields.
void reset_stream_fields();

// The frame every playback thread runs in: stream defaults, the hardware
// parameter and status containers on this thread's stack (reused for every
// file), the core reservation, then the family's body, and last the writes
// that tell the console the thread has ended.
template <class Body>
void run_playback_thread(const stream_plan& plan, const playback_session& session, Body&& body)
{
    reset_stream_fields();
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_status_t* pcm_status = nullptr;
    snd_pcm_status_alloca(&pcm_status);
    pin_to_cores(plan.cores);
    body(params, pcm_status);
    end_playback_thread(session.requests);
}
