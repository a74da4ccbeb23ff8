#pragma once
// FFmpeg as the player meets it: a backend whose first open loads the module
// that links FFmpeg, from the player's own directory, and that hands every
// operation on to the module's backend. A session that plays no file FFmpeg
// serves never loads it.
#include "core/input_backend.hpp"

const backend_entry_t& ffmpeg_module_backend();
