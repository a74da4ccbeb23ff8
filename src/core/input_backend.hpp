#pragma once
#include <cstdint>

// Five 32-bit words; the two reserved ones are written by no backend.
struct audio_format_t {
    int32_t sample_rate = 0;      // device frames per second (DSD bit rate / 32 for native DSD)
    int32_t channels = 0;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    int32_t bits_per_sample = 0;  // 1 means native DSD, 0 means not reported
};

// Layout of the bytes read_data delivers.
constexpr int sample_kind_s16 = 16;    // signed 16-bit little-endian
constexpr int sample_kind_s32 = 32;    // 32-bit words: PCM, DoP or native DSD bytes
constexpr int sample_kind_float = -32; // IEEE single, full scale at +-1.0

// The seven operations of the input backend in use, in slot order.
struct input_backend_t {
    int (*get_bitrate)(int handle, int ignored, float* out);
    int (*seek_to)(int position_ms);
    double (*get_length)(int handle);
    int64_t (*get_total)(int handle);
    int (*close_input)(int handle);
    int (*get_format)(int handle, audio_format_t* out);
    int (*read_data)(int handle, uint8_t* dst, int length);
};

// One backend: its operations and its opener (0 on success).
struct backend_entry_t {
    input_backend_t ops;
    int (*open)(const char* path);
};

extern input_backend_t input_backend;
extern int sample_kind;
extern char title_line[2048];

// Provided by the three backends.
extern const backend_entry_t ffmpeg_backend;
extern const backend_entry_t wavpack_backend;
extern const backend_entry_t dsd_backend;
void ffmpeg_close();

enum class backend_kind { ffmpeg, wavpack, dsd };

// Which backend a path goes to, by its exact, case-sensitive ending.
backend_kind backend_for_path(const char* path);

// Installs the chosen backend's operations and opens the path with it;
// returns 1 on success and 0 on failure.
int open_input(const char* path);
