// Not built yet: every open fails, so the player reports "GetInfo error".
#include "core/input_backend.hpp"


static int unavailable_open(const char*) { return -1; }
static int no_bitrate(int, int, float* out) { *out = 0; return -1; }
static int no_seek(int) { return -1; }
static double no_length(int) { return 0; }
static int64_t no_total(int) { return 0; }
static int no_close(int) { return -1; }
static int no_format(int, audio_format_t*) { return 0; }
static int no_read(int, uint8_t*, int) { return -1; }

const backend_entry_t wavpack_backend{
    {no_bitrate, no_seek, no_length, no_total, no_close, no_format, no_read}, unavailable_open};
