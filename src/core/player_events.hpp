#pragma once
// What the layers below the console report for the listener to see. The
// console implements it and the application installs it; the playback
// engine and the readers raise events and never print. An event runs on the
// thread that raises it, most of them on the playback thread.
#include <string>

#include "core/cue_table.hpp"
#include "core/device_geometry.hpp"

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
    // The input could not be opened or gave no format.
    virtual void open_failed(bool /*full_memory*/) {}
    // No memory for the file or the staging buffer.
    virtual void memory_failed() {}
    // A write to the device failed and was recovered (read/write access).
    virtual void write_failed() {}
    // The device could not be opened or configured; the process ends next.
    virtual void device_failed(const char* /*what*/, int /*alsa_error*/) {}
    // The playback thread ends on its own (end of the list or a failure)
    // and the console takes words again.
    virtual void playback_ended() {}
};

// The installed events, or a silent set when none is installed.
player_events& events();
void install_events(player_events* e);
