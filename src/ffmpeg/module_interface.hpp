#pragma once
// What the player finds in the FFmpeg module (built from this subsystem,
// placed next to the player): one C function, by this name, that readies
// FFmpeg and returns the module's FFmpeg source.
#include "core/media_input.hpp"

constexpr const char* ffmpeg_module_file = "libtessaly_ffmpeg.so";
constexpr const char* ffmpeg_module_entry = "tessaly_ffmpeg_source";
using ffmpeg_module_entry_fn = input_source* (*)();
