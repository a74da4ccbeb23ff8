#pragma once

// The whole program: start-up, then the console loop or the detached play.
int run_player(int argc, char** argv);

// Chooses the playback routine from the memory mode and the output format,
// prints its width line and the settings view.
void select_playback_routine();

// Starts the detached playback thread running playback_routine.
void start_playback_thread();
