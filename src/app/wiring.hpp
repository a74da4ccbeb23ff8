#pragma once
// What the application connects before anything plays: the player's input
// sources, handed to the console, the console as the listener of the
// engine's events, and alsa-lib's messages to the failures they explain. FFmpeg's source is the player's module loader, or FFmpeg
// itself where it is linked (the tests).
#include "core/media_input.hpp"

// Returns the inputs, which live as long as the process.
const input_library& wire_player(input_source& ffmpeg);
