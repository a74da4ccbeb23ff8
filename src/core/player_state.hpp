#pragma once
// The record the console thread and the playback thread share, and nothing
// else do they share: the console's requests and play queue, which each
// thread is handed when it starts, and what the thread publishes back.
#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "core/channel_layout.hpp"
#include "core/play_queue.hpp"
#include "core/published_text.hpp"
#include "core/relaxed.hpp"
#include "core/sample_format.hpp"
#include "core/stream_plan.hpp"
#include "core/transport_requests.hpp"

// The record the console thread and the playback thread share. Fields that
// both threads touch are single words read and written whole; strings are
// written by one side only while the other is not running.
//
// The console owns `requests` and `queue` and hands them to each playback
// thread it starts, which reaches them only through what it was handed. Everything else is what the thread publishes for the console
// to show: the thread writes it, the console reads it.
struct player_state_t {
    transport_requests requests;
    play_queue queue;

    std::atomic<uint8_t> playing{0};
    relaxed<uint32_t> pause_time_ms{0};
    relaxed<uint32_t> start_time_ms{0};
    relaxed<int32_t> track_length_s{0};   // whole seconds, for typed seeks and the display
    relaxed<int64_t> track_length_ms{0};  // for jumps to cue tracks
    relaxed<pthread_t> playback_thread{0};
    relaxed<uint8_t> announce_device{0};
    int32_t show_help_once = 1;

    // The entry of the queue the listener hears: the device may still play
    // the file before the one the thread reads. The transport words and the
    // display go by it.
    relaxed<int32_t> heard_index{0};

    relaxed<int32_t> stream_rate{44100};  // device frames per second
    relaxed<int32_t> stream_channels{2};
    relaxed<int32_t> stream_bits{16};     // the source's significant bits
    relaxed<int32_t> stream_kind{16};     // the sample kind delivered (float: a lossy decoder's)
    relaxed<int32_t> stream_dsd_rate{0};  // a DSD source's bit rate, else 0
    relaxed<int32_t> stream_carrier{0};   // how DSD goes out: dsd_carrier

    // The device as installed for the current file, for the status word:
    // written by the playback thread when a file starts, the delay and the
    // underrun count once per output cycle.
    published_text device_name;
    // Whether the file's samples reach the device unchanged: "yes",
    // "no (<reasons>)" or "cannot tell (<reasons>)".
    published_text bit_perfect;
    // The path of the file whose sound goes out, for readers on other
    // threads (the status report): the queue's current path changes under
    // them when the thread moves on to the next file.
    published_text playing_file;
    relaxed<sample_format> device_format{sample_format::s32_le};
    relaxed<int32_t> device_rate{0};
    relaxed<int32_t> device_channels{0};
    relaxed<uint32_t> device_period{0};  // frames
    relaxed<uint32_t> device_buffer{0};  // frames
    relaxed<int64_t> device_delay{0};    // frames queued before what is written now is heard
    relaxed<uint32_t> underruns{0};      // since the file started
    // The stream playing is live (no end, no length): the console refuses
    // seeks rather than asking the thread for one.
    relaxed<uint8_t> stream_live{0};

    // The speakers of the playing stream and how they reach the device,
    // written by the playback thread when it sets up the device for a file.
    struct channel_order_record {
        relaxed<uint8_t> channels{0};  // of the stated layout; 0 when none
        relaxed<uint8_t> routing{0};   // channel_routing
        relaxed<uint8_t> source[channel_layout::capacity];  // speaker of each source channel
        relaxed<uint8_t> device[channel_layout::capacity];  // speaker of each device channel, when reordered
        relaxed<uint8_t> unplaced{0};  // the speaker without a place (no_place)
    } speaker_order;

    // What the device accepts, found at start-up.
    device_capabilities capabilities;
    int32_t daemon_mode = 0;
};

extern player_state_t player;

// The last writes of every playback thread, in the order the console relies
// on: the stop and any pause it was given are cleared, `playing` last, with
// release order.
void end_playback_thread(transport_requests& requests);

// Console side: is a playback thread running (acquire, pairs with the above).
bool is_playing();

// The text of a length in whole seconds: MM:SS, or H:MM:SS from
// one hour on.
void format_track_length(int32_t seconds, char* out, int out_size);
