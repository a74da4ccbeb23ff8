#pragma once
// The record the console thread and the playback thread share, and nothing
// else do they share: requests go down as single fields the thread samples
// once per output cycle, and the thread reports back through `playing`.
#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "core/channel_layout.hpp"
#include "core/published_text.hpp"
#include "core/relaxed.hpp"
#include "core/sample_format.hpp"
#include "core/stream_plan.hpp"

constexpr int playlist_capacity = 1000;
constexpr int path_capacity = 512;

// The record the console thread and the playback thread share. Fields that
// both threads touch are single words read and written whole; strings and the
// play list are written by one side only while the other is not running.
struct player_state_t {
    std::atomic<uint8_t> playing{0};
    relaxed<uint8_t> stop_requested{0};
    relaxed<uint8_t> paused{0};
    relaxed<uint32_t> pause_time_ms{0};
    relaxed<uint32_t> start_time_ms{0};
    relaxed<int64_t> seek_target{-1};     // ticks of 1/75,000 s (core/position.hpp); -1 none
    relaxed<int32_t> track_length_s{0};   // whole seconds, for typed seeks and the display
    relaxed<int64_t> track_length_ms{0};  // for jumps to cue tracks
    relaxed<pthread_t> playback_thread{0};
    relaxed<uint8_t> announce_device{0};
    int32_t show_help_once = 1;

    char current_path[path_capacity]{};
    char playlist[playlist_capacity][path_capacity]{};
    relaxed<int32_t> playlist_count{0};
    relaxed<int32_t> playlist_index{0};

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
    // current_path of the file whose sound goes out, for readers on other
    // threads (the status report): current_path itself changes under them
    // when the thread moves on to the next file.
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
// on: `playing` is cleared last, with release order.
void end_playback_thread();

// Console side: is a playback thread running (acquire, pairs with the above).
bool is_playing();

// The text of a length in whole seconds: MM:SS, or H:MM:SS from
// one hour on.
void format_track_length(int32_t seconds, char* out, int out_size);
