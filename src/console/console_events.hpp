#pragma once
// What the listener sees of the events the playback engine and the readers
// raise: the console's texts for each, in the order they happen.
#include "core/player_events.hpp"

class console_events final : public player_events {
public:
    void cue_sheet_found(const cue_sheet_t& sheet) override;
    void cue_text_found(const std::string& text) override;
    void device_installed(const device_geometry& g, int line_ends) override;
    void file_started() override;
    void live_stream_streamed() override;
    void next_file_loading() override;
    void load_progress() override;
    void open_failed(bool full_memory) override;
    void memory_failed() override;
    void write_failed() override;
    void device_failed(const char* what, int alsa_error) override;
    void playback_ended() override;
};
