#pragma once
// What the listener sees of the events the playback engine and the readers
// raise: the console's texts for each, in the order they happen.
#include "core/player_events.hpp"

class console_events final : public player_events {
public:
    // Underrun lines are shown at most once per this many milliseconds.
    static constexpr uint32_t underrun_line_interval_ms = 1000;

    void cue_sheet_found(const cue_sheet_t& sheet) override;
    void cue_text_found(const std::string& text) override;
    void device_installed(const device_geometry& g, int line_ends) override;
    void file_started() override;
    void live_stream_streamed() override;
    void next_file_loading() override;
    void load_progress() override;
    void file_unplayable(const char* path, const status& why) override;
    void dsd_converted_for_device(const status& why) override;
    void seek_refused(const char* path, const status& why) override;
    void underrun(uint32_t count) override;
    void device_failed(const status& why) override;
    void playback_ended(bool nothing_left) override;
};
