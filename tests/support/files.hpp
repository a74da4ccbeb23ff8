#pragma once
// Files, commands and decodes the tests make and read.
#include <cstdint>
#include <string>
#include <vector>

using bytes_t = std::vector<uint8_t>;

bytes_t read_file(const std::string& path);
std::string read_text(const std::string& path);
void write_file(const std::string& path, const void* data, size_t size);
void write_file(const std::string& path, const std::string& text);
void write_file(const std::string& path, const bytes_t& data);
bool file_exists(const std::string& path);
void make_dirs(const std::string& path);

// Runs a shell command; returns its exit status and (optionally) its
// standard output. Standard error goes to the test's log.
int run_command(const std::string& command, std::string* output = nullptr);

// Quotes a string for the shell.
std::string shell_quote(const std::string& s);

// Raw samples of a file as decoded by the ffmpeg command-line tool, in an
// ffmpeg sample format name such as "s16le", "s32le" or "f32le".
bytes_t ffmpeg_decode(const std::string& path, const std::string& format);
