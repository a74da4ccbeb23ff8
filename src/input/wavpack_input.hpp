#pragma once
// The WavPack input: integer and float PCM, and WavPack DSD delivered as DoP
// words, native DSD bytes or (through the library and a further 4:1
// decimation) PCM.
#include "core/input_backend.hpp"

extern const backend_entry_t wavpack_backend;
