#pragma once
// What the layers below the console report for the listener to see. The
// console implements it and the application installs it; the playback
// engine and the readers raise events and never print. An event runs on the
// thread that raises it, most of them on the playback thread.
#include <cstdint>
#include <string>

#include "core/cue_table.hpp"
#include "core/device_geometry.hpp"
#include "core/status.hpp"

class player_events {
public:
    virtual ~player_events() = default;

    // A reader brought its own track list (a DSD source's tracks, a WavPack
    // file's embedded sheet): it becomes the loaded cue sheet.
    virtual void cue_sheet_found(const cue_sheet_t&) {}
    // A file carries the text of a cue sheet (a WavPack "cuesheet" tag): it
    // is read as the loaded sheet.
    virtual void cue_text_found(const std::string&) {}
    // The device is installed for a stream; `line_ends` end the announcement.
    virtual void device_installed(const device_geometry&, int /*line_ends*/) {}
    // A file's output begins: its information is due.
    virtual void file_started() {}
    // Full Memory: a live stream is played as it arrives instead of loaded.
    virtual void live_stream_streamed() {}
    // Full Memory: a new file's load begins after the previous one ended.
    virtual void next_file_loading() {}
    // Full Memory: another 16 MiB of the stream are in memory.
    virtual void load_progress() {}
    // A file is passed over: it cannot be opened or decoded, there is no
    // memory for it, or the device does not take its format.
    virtual void file_unplayable(const char* /*path*/, const status& /*why*/) {}
    // A DSD file goes to the device converted to PCM: the device does not
    // take it as DoP or native DSD at its rate (`why` says which).
    virtual void dsd_converted_for_device(const status& /*why*/) {}
    // A seek the playing file's source cannot do: it plays on.
    virtual void seek_refused(const char* /*path*/, const status& /*why*/) {}
    // The device ran dry and was started again; `count` since the file started.
    virtual void underrun(uint32_t /*count*/) {}
    // The device cannot be opened, or refuses the set-up itself (not just
    // one stream), or is gone while playing: playback stops.
    virtual void device_failed(const status& /*why*/) {}
    // The playback thread ends on its own (end of the list, or a failure
    // that leaves nothing to play) and the console takes words again.
    virtual void playback_ended(bool /*nothing_left*/) {}
};

// The installed events, or a silent set when none is installed.
player_events& events();
void install_events(player_events* e);
