#pragma once

// The whole program: start-up, then the console loop or the detached play.
int run_player(int argc, char** argv);

// Start-up probes of "default": DSD_U32_BE, DSD_U32_LE, then the widest PCM
// format of S32_LE and S24_3LE (S16_LE without a test).
void probe_device_capabilities(bool (*accepts)(int format));

// Chooses the playback routine from the memory mode and the output format,
// prints its width line and the settings view.
void select_playback_routine();

// Starts the detached playback thread running playback_routine.
void start_playback_thread();
