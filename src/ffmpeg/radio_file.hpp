#pragma once
// Reading the station address out of a ".rad" file.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/status.hpp"

// A ".rad" file names a radio stream: its first line is the URL.
constexpr size_t radio_file_read_limit = 512;

// The URL in the first `radio_file_read_limit` bytes of a radio file's text:
// everything before the first CR, LF or NUL.
std::string radio_url_from_text(const char* text, size_t size);

// Reads a radio file; false when it cannot be opened or read.
bool read_radio_url(const char* path, std::string& url);

// The station a radio file's first line names: the line without the blanks
// (spaces and tabs) around it, when it is an http:// or https:// URL (the
// scheme in any case, given back in lower case), into `address`. Anything
// else is refused: a station may reach nothing but a web server, never a
// local file, a raw TCP or TLS connection or another protocol.
status station_address(std::string_view first_line, std::string& address);
