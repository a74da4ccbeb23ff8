#pragma once
// FFmpeg as the player meets it: a source whose first open loads the module
// that links FFmpeg, from the player's own directory, and that hands every
// open on to the module's source. A session that plays no file FFmpeg
// serves never loads it.
#include "core/media_input.hpp"

input_source& ffmpeg_module_source();
