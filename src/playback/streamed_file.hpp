#pragma once
// Playing an input as it decodes, on a device session that outlives one
// file: Direct Input's way with every file, and Full Memory's with a live
// stream, which has no end to load up to.
#include <alsa/asoundlib.h>

#include <memory>

#include "core/media_input.hpp"
#include "playback/playback_session.hpp"
#include "playback/alsa_device.hpp"
#include "playback/export_stage.hpp"
#include "core/stream_plan.hpp"
#include "playback/heard_files.hpp"
#include "playback/replay_ring.hpp"
#include "playback/stream_setup.hpp"

// The open device and what outlives one file on it.
struct device_session {
    pcm_device device;
    stream_format on_device;
    export_stage exporter;
    const input_source* last_source = nullptr;  // of the file that ended on it
    heard_files heard;  // the files it holds, to be announced as they are heard
    replay_ring replay;  // what it may give back, across the files
};

// An opened stream on the session's device (set up for it, or kept when it
// takes the same format) until its end, a stop or a failure; the input
// closes when it returns. DSD the device refuses as it is carried is opened
// again from `inputs`, converted to PCM.
file_outcome play_streamed(const stream_plan& plan, const input_library& inputs, const playback_session& session,
                           device_session& d, std::unique_ptr<media_input> input, stream_format& s,
                           snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status);

// The end of a run on the device by the last file's outcome: after the
// last frame, a held partial DSD frame is completed and sent and the device
// plays out what it holds, the words still taken (see output_loop.hpp); on
// a stop it drops what it holds; a lost device is let go. The outcome,
// which a stop during the play-out makes the stop, a loss the loss.
file_outcome end_session(const playback_session& session, device_session& d, file_outcome outcome,
                         const stream_plan& plan, snd_pcm_hw_params_t* params, snd_pcm_status_t* pcm_status);
