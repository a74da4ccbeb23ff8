#pragma once
// What the application connects before anything plays: the three input
// backends, and the console as the listener of the engine's events. FFmpeg's
// backend is the player's module loader, or FFmpeg itself where it is
// linked (the tests).
#include "core/input_backend.hpp"

void wire_player(const backend_entry_t& ffmpeg);
