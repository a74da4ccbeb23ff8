#pragma once
// The console loop, and the one way it stops a playback thread.
class command_input;

// The console loop over the words `input` gives (typed, or sent from
// outside); returns on "x", "X" or the end of standard input.
void command_loop(command_input& input);

// Asks a playback thread that plays, or is still opening its file, to stop
// and waits until it has ended; false when it has not within `limit_ms`
// (negative: no limit). Leaves no stop request behind for the next thread.
bool stop_playback_thread(int limit_ms);
