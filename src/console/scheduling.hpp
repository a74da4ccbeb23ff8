#pragma once

// Nice value, memory lock and scheduling class from the settings.
void apply_scheduling();
// Keeps reserved CPU cores for the player (called by each playback thread).
void pin_to_cores();
