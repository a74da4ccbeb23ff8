#pragma once
// Reading the station address out of a ".rad" file.
#include <cstddef>
#include <string>

// A ".rad" file names a radio stream: its first line is the URL.
constexpr size_t radio_file_read_limit = 512;

// The URL in the first `radio_file_read_limit` bytes of a radio file's text:
// everything before the first CR, LF or NUL.
std::string radio_url_from_text(const char* text, size_t size);

// Reads a radio file; false when it cannot be opened or read.
bool read_radio_url(const char* path, std::string& url);
